#include "vpc/frontend/terminal_profile.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "vpc/frontend/cp437.h"

namespace qvn::vpc::frontend {
namespace {

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  r.erase(std::remove(r.begin(), r.end(), '-'), r.end());
  r.erase(std::remove(r.begin(), r.end(), '_'), r.end());
  return r;
}

// Terminals known to take ESC ( 0 for the DEC special graphics.
bool has_dec_graphics(std::string_view term) {
  static constexpr std::array<std::string_view, 12> kFamilies = {"xterm",  "vt1",  "vt2",   "vt3",  "vt4",   "vt5",
                                                                 "screen", "tmux", "linux", "rxvt", "putty", "konsole"};
  return std::any_of(kFamilies.begin(), kFamilies.end(), [&](std::string_view f) { return term.starts_with(f); });
}

// The DEC special graphics character for a CP437 line or shade, or 0.
char dec_graphic(std::uint8_t ch) {
  // B0h-DFh; double lines take the single line of the same shape.
  static constexpr char kFromB0[48] = {
      'a', 'a', 'a', 'x', 'u', 'u', 'u', 'k', 'k', 'u', 'x', 'k', 'j', 'j', 'j', 'k',  // B0
      'm', 'v', 'w', 't', 'q', 'n', 't', 't', 'm', 'l', 'v', 'w', 't', 'q', 'n', 'v',  // C0
      'v', 'w', 'w', 'm', 'm', 'l', 'l', 'n', 'n', 'j', 'l', 0,   0,   0,   0,   0,    // D0
  };
  if (ch >= 0xB0 && ch <= 0xDA) return kFromB0[ch - 0xB0];
  switch (ch) {
    case 0x04:
      return '`';  // diamond
    case 0xF1:
      return 'g';  // plus-minus
    case 0xF2:
      return 'z';  // greater-or-equal
    case 0xF3:
      return 'y';  // less-or-equal
    case 0xF8:
      return 'f';  // degree
    case 0xFA:
      return '~';  // centred dot
    case 0xE3:
      return '{';  // pi
    case 0x9C:
      return '}';  // pound
    default:
      return 0;
  }
}

// The nearest ASCII for a character outside ASCII.
char ascii_for(std::uint8_t ch) {
  if (ch >= 0xB0 && ch <= 0xDA) {
    // Lines: the vertical and horizontal ones by shape, every joint a +.
    switch (ch) {
      case 0xB3:
      case 0xBA:
        return '|';
      case 0xC4:
        return '-';
      case 0xCD:
        return '=';
      case 0xB0:
      case 0xB1:
      case 0xB2:
        return '#';
      default:
        return '+';
    }
  }
  const char32_t cp = cp437_to_unicode(ch);
  static constexpr std::string_view kLatin1Base =
      // C0-FF: the base letter of each Latin-1 letter.
      "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
  if (cp >= 0xC0 && cp <= 0xFF) return kLatin1Base[cp - 0xC0];
  switch (cp) {
    case 0x00A0:
      return ' ';
    case 0x00A2:
      return 'c';
    case 0x00A3:
      return 'L';
    case 0x00A5:
      return 'Y';
    case 0x0192:
      return 'f';
    case 0x00AA:
      return 'a';
    case 0x00BA:
      return 'o';
    case 0x00AB:
      return '<';
    case 0x00BB:
      return '>';
    case 0x00BF:
      return '?';
    case 0x00A1:
      return '!';
    case 0x2022:
    case 0x2219:
    case 0x00B7:
      return '*';
    case 0x25BA:
    case 0x2192:
      return '>';
    case 0x25C4:
    case 0x2190:
      return '<';
    case 0x2191:
    case 0x25B2:
      return '^';
    case 0x2193:
    case 0x25BC:
      return 'v';
    case 0x2588:
    case 0x2584:
    case 0x258C:
    case 0x2590:
    case 0x2580:
    case 0x25A0:
      return '#';
    case 0x00B1:
      return '+';
    case 0x00F7:
      return '/';
    case 0x2261:
      return '=';
    case 0x2265:
      return '>';
    case 0x2264:
      return '<';
    case 0x2248:
      return '~';
    case 0x00B0:
      return 'o';
    case 0x00B5:
      return 'u';
    case 0x00DF:
      return 's';
    default:
      return '?';
  }
}

}  // namespace

TerminalProfile terminal_profile(const char* term, std::string_view codeset) {
  TerminalProfile p;
  const std::string t = term == nullptr ? std::string() : lower(term);
  if (t.empty() || t == "dumb")
    p.refusal = std::string("TERM=") + (term == nullptr ? "" : term) +
                " is a terminal without cursor addressing, which cannot show the virtual PC's screen; set TERM to "
                "your terminal's type (xterm, for instance), or use --headless";
  const std::string cs = lower(codeset);
  if (cs == "utf8") {
    p.glyphs = Glyphs::kUtf8;
  } else {
    p.glyphs = cs == "iso88591" || cs == "iso885915" || cs == "latin1" ? Glyphs::kLatin1 : Glyphs::kAscii;
    p.line_drawing = has_dec_graphics(t);
  }
  return p;
}

void append_glyph(std::string& out, std::uint8_t ch, const TerminalProfile& profile, bool& dec_graphics) {
  if (profile.glyphs == Glyphs::kUtf8) {
    append_utf8(out, cp437_to_unicode(ch));
    return;
  }
  const char dec = profile.line_drawing ? dec_graphic(ch) : 0;
  if (dec != 0) {
    if (!dec_graphics) out += kDecOn;
    dec_graphics = true;
    out += dec;
    return;
  }
  if (dec_graphics) out += kDecOff;
  dec_graphics = false;
  const char32_t cp = cp437_to_unicode(ch);
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (profile.glyphs == Glyphs::kLatin1 && cp >= 0xA0 && cp <= 0xFF) {
    out += static_cast<char>(cp);
  } else {
    out += ascii_for(ch);
  }
}

}  // namespace qvn::vpc::frontend
