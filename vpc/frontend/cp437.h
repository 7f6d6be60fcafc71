// The PC character set (code page 437) as Unicode, glyphs of the control
// range included, as the text screen shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qvn::vpc::frontend {

// Code point shown for a screen character. 00h shows as a blank, as on the
// screen; 7Fh is the house and FFh the no-break space.
char32_t cp437_to_unicode(std::uint8_t ch);

// The screen character that shows a code point: ASCII as itself, any other
// code point that code page 437 has as its code (1-1Fh and 7Fh-FFh); nothing
// for the rest.
std::optional<std::uint8_t> unicode_to_cp437(char32_t cp);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

inline std::string cp437_to_utf8(std::uint8_t ch) {
  std::string s;
  append_utf8(s, cp437_to_unicode(ch));
  return s;
}

}  // namespace qvn::vpc::frontend
