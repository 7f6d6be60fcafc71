#include "tools/qvnbook/cp437.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace qvnbook {
namespace {

// Unicode code points of the bytes 80h-FFh of code page 437.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::optional<char> to_cp437(char32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == cp) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The Latin forms of Latin-1's letters from U+00C0 and Latin Extended-A
// (U+0100-U+017F); "_" marks a character spelt with two letters.
constexpr std::string_view kLatin1Forms = "AAAAAA_CEEEEIIIIDNOOOOOxOUUUUY_saaaaaa_ceeeeiiiidnooooo/ouuuuy_y";
constexpr std::string_view kExtendedAForms =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi__JjKkkLlLlLlLlLlNnNnNnnNnOoOoOo__RrRrRrSsSsSsSsTtTtTt"
    "UuUuUuUuUuUuWwYyYZzZzZzs";

std::string latin_form(char32_t cp) {
  switch (cp) {
    case 0x00C6:
      return "AE";
    case 0x00DE:
      return "TH";
    case 0x00E6:
      return "ae";
    case 0x00FE:
      return "th";
    case 0x0132:
      return "IJ";
    case 0x0133:
      return "ij";
    case 0x0152:
      return "OE";
    case 0x0153:
      return "oe";
    case 0x00A9:
      return "(C)";
    case 0x00AE:
      return "(R)";
    case 0x2122:
      return "TM";
    case 0x20AC:
      return "EUR";
    case 0x2026:
      return "...";
    case 0x2022:
      return "*";
    case 0x00A6:
      return "|";
    case 0x00D7:
      return "x";
  }
  if (cp >= 0x2010 && cp <= 0x2015) return "-";
  if (cp >= 0x2018 && cp <= 0x201B) return "'";
  if (cp >= 0x201C && cp <= 0x201F) return "\"";
  if (cp >= 0x00C0 && cp <= 0x00FF && kLatin1Forms[cp - 0xC0] != '_') return std::string(1, kLatin1Forms[cp - 0xC0]);
  if (cp >= 0x0100 && cp <= 0x017F && kExtendedAForms[cp - 0x100] != '_') {
    return std::string(1, kExtendedAForms[cp - 0x100]);
  }
  return {};
}

// Decodes the UTF-8 sequence at i; false for an invalid one.
bool decode(std::string_view utf8, std::size_t i, char32_t& cp, int& extra) {
  const auto lead = static_cast<std::uint8_t>(utf8[i]);
  extra = 0;
  if (lead < 0x80) {
    cp = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return false;
  }
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= utf8.size()) return false;
    const auto cont = static_cast<std::uint8_t>(utf8[i + k]);
    if ((cont & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (cont & 0x3F);
  }
  // Overlong forms would let one character hide behind another.
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  return cp >= kMinimum[extra] && cp <= 0x10FFFF;
}

}  // namespace

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char c : latin1) append_utf8(out, static_cast<std::uint8_t>(c));
  return out;
}

std::size_t utf8_fault(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    int extra = 0;
    if (!decode(text, i, cp, extra)) return i;
    i += 1 + extra;
  }
  return std::string_view::npos;
}

Cp437Fit utf8_to_cp437_fitted(std::string_view utf8) {
  Cp437Fit fit;
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; })) {
    fit.text = std::string(utf8);
    return fit;
  }
  fit.text.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    int extra = 0;
    if (!decode(utf8, i, cp, extra)) {
      fit.text += '?';
      fit.lost = true;
      ++i;
      continue;
    }
    i += 1 + extra;
    if (const auto byte = to_cp437(cp)) {
      fit.text += *byte;
      continue;
    }
    // Combining accents (U+0300-U+036F) follow a letter already written.
    if (cp >= 0x0300 && cp <= 0x036F) {
      fit.transliterated = true;
      continue;
    }
    const std::string form = latin_form(cp);
    if (form.empty()) {
      fit.text += '?';
      fit.lost = true;
    } else {
      fit.text += form;
      fit.transliterated = true;
    }
  }
  return fit;
}

Cp437Text utf8_to_cp437(std::string_view utf8) {
  const Cp437Text invalid{{}, "not valid UTF-8"};
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    int extra = 0;
    if (!decode(utf8, i, cp, extra)) return invalid;
    const auto byte = to_cp437(cp);
    if (!byte) {
      // The message stays in code page 437 like every other: the code point
      // names the character.
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
      return {{}, std::string("the character ") + code + " has no code page 437 form"};
    }
    out += *byte;
    i += 1 + extra;
  }
  return {out, {}};
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    append_utf8(out, byte < 0x80 ? char32_t{byte} : kUpperHalf[byte - 0x80]);
  }
  return out;
}

}  // namespace qvnbook
