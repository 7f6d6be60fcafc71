// What the host terminal can show, from TERM and the locale's character set.
//
// The screen's CP437 characters go out as UTF-8 when the locale is UTF-8.
// Otherwise the box lines, the shades and the corners are drawn with the
// terminal's line-drawing set (the DEC special graphics that VT100-family
// terminals, xterm, screen, tmux and the Linux console switch in with
// ESC ( 0), or with ASCII (+ - | =) on any other terminal; the letters and
// signs go out as Latin-1 bytes in a Latin-1 locale and as their nearest
// ASCII letter otherwise. A terminal without cursor addressing (TERM=dumb,
// or no TERM at all) cannot show the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvn::vpc::frontend {

enum class Glyphs { kUtf8, kLatin1, kAscii };

struct TerminalProfile {
  Glyphs glyphs = Glyphs::kUtf8;
  bool line_drawing = false;  // box lines through the DEC set (not with UTF-8)
  // Empty when the interactive mode can run; else why not, for the user.
  std::string refusal;
};

// term: $TERM (null when unset); codeset: the locale's character set
// (nl_langinfo(CODESET) after setlocale(LC_CTYPE, "")).
TerminalProfile terminal_profile(const char* term, std::string_view codeset);

// Appends how the terminal shows one CP437 screen character. dec_graphics
// is whether the line-drawing set is switched in; the caller switches it
// out (kDecOff) when it is left on at the end of a run of characters.
void append_glyph(std::string& out, std::uint8_t ch, const TerminalProfile& profile, bool& dec_graphics);

inline constexpr char kDecOn[] = "\x1b(0";
inline constexpr char kDecOff[] = "\x1b(B";

}  // namespace qvn::vpc::frontend
