#include "vpc/frontend/keys.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace qvn::vpc::frontend {
namespace {

struct NamedKey {
  std::string_view name;
  Key key;
};

constexpr std::array kNamedKeys = {
    NamedKey{"Enter", {scan::kEnter}},       NamedKey{"Esc", {scan::kEsc}},
    NamedKey{"Tab", {scan::kTab}},           NamedKey{"Backspace", {scan::kBackspace}},
    NamedKey{"Space", {scan::kSpace}},       NamedKey{"F1", {scan::kF1}},
    NamedKey{"F2", {scan::kF1 + 1}},         NamedKey{"F3", {scan::kF1 + 2}},
    NamedKey{"F4", {scan::kF1 + 3}},         NamedKey{"F5", {scan::kF1 + 4}},
    NamedKey{"F6", {scan::kF1 + 5}},         NamedKey{"F7", {scan::kF1 + 6}},
    NamedKey{"F8", {scan::kF1 + 7}},         NamedKey{"F9", {scan::kF1 + 8}},
    NamedKey{"F10", {scan::kF1 + 9}},        NamedKey{"F11", {scan::kF11}},
    NamedKey{"F12", {scan::kF12}},           NamedKey{"Up", {scan::kUp, true}},
    NamedKey{"Down", {scan::kDown, true}},   NamedKey{"Left", {scan::kLeft, true}},
    NamedKey{"Right", {scan::kRight, true}}, NamedKey{"Home", {scan::kHome, true}},
    NamedKey{"End", {scan::kEnd, true}},     NamedKey{"PgUp", {scan::kPgUp, true}},
    NamedKey{"PgDn", {scan::kPgDn, true}},   NamedKey{"Ins", {scan::kIns, true}},
    NamedKey{"Del", {scan::kDel, true}},     NamedKey{"Break", {scan::kBreak, true}},
};

// US layout, ASCII 20h-7Eh: the make code and whether the character is the
// key's shifted symbol.
struct CharKey {
  std::uint8_t make;
  bool shift;
};

constexpr std::array<CharKey, 95> kPrintable = {{
    {0x39, false},  // space
    {0x02, true},   // !
    {0x28, true},   // "
    {0x04, true},   // #
    {0x05, true},   // $
    {0x06, true},   // %
    {0x08, true},   // &
    {0x28, false},  // '
    {0x0A, true},   // (
    {0x0B, true},   // )
    {0x09, true},   // *
    {0x0D, true},   // +
    {0x33, false},  // ,
    {0x0C, false},  // -
    {0x34, false},  // .
    {0x35, false},  // /
    {0x0B, false},  // 0
    {0x02, false},  // 1
    {0x03, false},  // 2
    {0x04, false},  // 3
    {0x05, false},  // 4
    {0x06, false},  // 5
    {0x07, false},  // 6
    {0x08, false},  // 7
    {0x09, false},  // 8
    {0x0A, false},  // 9
    {0x27, true},   // :
    {0x27, false},  // ;
    {0x33, true},   // <
    {0x0D, false},  // =
    {0x34, true},   // >
    {0x35, true},   // ?
    {0x03, true},   // @
    {0x1E, true},   // A
    {0x30, true},   // B
    {0x2E, true},   // C
    {0x20, true},   // D
    {0x12, true},   // E
    {0x21, true},   // F
    {0x22, true},   // G
    {0x23, true},   // H
    {0x17, true},   // I
    {0x24, true},   // J
    {0x25, true},   // K
    {0x26, true},   // L
    {0x32, true},   // M
    {0x31, true},   // N
    {0x18, true},   // O
    {0x19, true},   // P
    {0x10, true},   // Q
    {0x13, true},   // R
    {0x1F, true},   // S
    {0x14, true},   // T
    {0x16, true},   // U
    {0x2F, true},   // V
    {0x11, true},   // W
    {0x2D, true},   // X
    {0x15, true},   // Y
    {0x2C, true},   // Z
    {0x1A, false},  // [
    {0x2B, false},  // backslash
    {0x1B, false},  // ]
    {0x07, true},   // ^
    {0x0C, true},   // _
    {0x29, false},  // `
    {0x1E, false},  // a
    {0x30, false},  // b
    {0x2E, false},  // c
    {0x20, false},  // d
    {0x12, false},  // e
    {0x21, false},  // f
    {0x22, false},  // g
    {0x23, false},  // h
    {0x17, false},  // i
    {0x24, false},  // j
    {0x25, false},  // k
    {0x26, false},  // l
    {0x32, false},  // m
    {0x31, false},  // n
    {0x18, false},  // o
    {0x19, false},  // p
    {0x10, false},  // q
    {0x13, false},  // r
    {0x1F, false},  // s
    {0x14, false},  // t
    {0x16, false},  // u
    {0x2F, false},  // v
    {0x11, false},  // w
    {0x2D, false},  // x
    {0x15, false},  // y
    {0x2C, false},  // z
    {0x1A, true},   // {
    {0x2B, true},   // |
    {0x1B, true},   // }
    {0x29, true},   // ~
}};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

struct ModifierKey {
  Modifier bit;
  std::uint8_t make;
};
// The order in which modifiers go down; they come up in reverse.
constexpr std::array kModifierKeys = {
    ModifierKey{kCtrl, scan::kLeftCtrl},
    ModifierKey{kAlt, scan::kLeftAlt},
    ModifierKey{kShift, scan::kLeftShift},
};

}  // namespace

std::optional<Key> named_key(std::string_view name) {
  for (const auto& k : kNamedKeys) {
    if (equal_ignoring_case(k.name, name)) return k.key;
  }
  return std::nullopt;
}

std::optional<Keystroke> keystroke_for_char(char c) {
  if (c == '\t') return Keystroke{{scan::kTab}, 0};
  if (c == '\r') return Keystroke{{scan::kEnter}, 0};
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u > 0x7E) return std::nullopt;
  const CharKey ck = kPrintable[u - 0x20];
  return Keystroke{{ck.make}, static_cast<std::uint8_t>(ck.shift ? kShift : 0)};
}

std::optional<Keystroke> keystroke_for_key_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (std::isalpha(u)) c = static_cast<char>(std::tolower(u));
  return keystroke_for_char(c);
}

Keystroke alt_code_keystroke(std::uint8_t code) {
  Keystroke k{};
  k.alt_code = code;
  return k;
}

std::vector<ScanEvent> scan_events(const Keystroke& stroke) {
  std::vector<ScanEvent> events;
  if (stroke.alt_code != 0) {
    // The keypad's digit keys in scan code set 1 (without Num Lock the BIOS
    // still counts them as digits while Alt is held).
    constexpr std::uint8_t kKeypadDigit[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    events.push_back({{scan::kLeftAlt}, false});
    const std::string digits = std::to_string(stroke.alt_code);
    for (const char d : digits) {
      const Key key{kKeypadDigit[d - '0']};
      events.push_back({key, false});
      events.push_back({key, true});
    }
    events.push_back({{scan::kLeftAlt}, true});
    return events;
  }
  for (const auto& m : kModifierKeys) {
    if (stroke.modifiers & m.bit) events.push_back({{m.make}, false});
  }
  events.push_back({stroke.key, false});
  events.push_back({stroke.key, true});
  for (auto it = kModifierKeys.rbegin(); it != kModifierKeys.rend(); ++it) {
    if (stroke.modifiers & it->bit) events.push_back({{it->make}, true});
  }
  return events;
}

std::string format_events(std::span<const ScanEvent> events) {
  std::string out;
  char buf[8];
  for (const auto& e : events) {
    if (e.key.extended) {
      std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", scan::kExtendedPrefix);
      out += buf;
    }
    const unsigned code = e.key.make | (e.release ? scan::kBreakBit : 0);
    std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", code);
    out += buf;
  }
  return out;
}

}  // namespace qvn::vpc::frontend
