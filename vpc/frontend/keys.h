// Keys of the PC keyboard as scan code set 1 has them, and the make and break
// codes a keystroke sends.
//
// A keystroke is one key with the modifiers held around it: the modifiers go
// down first (Ctrl, Alt, Shift), then the key goes down and up, then the
// modifiers come up in the reverse order. The grey cursor and editing keys
// send E0h before each code, as an enhanced keyboard does, so that the BIOS
// sees them apart from the keypad.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvn::vpc::frontend {

struct Key {
  std::uint8_t make = 0;  // make code, bit 7 clear
  bool extended = false;  // sent with the E0h prefix
  bool operator==(const Key&) const = default;
};

// One code as the keyboard sends it.
struct ScanEvent {
  Key key;
  bool release = false;
  bool operator==(const ScanEvent&) const = default;
};

enum Modifier : std::uint8_t {
  kShift = 1,
  kCtrl = 2,
  kAlt = 4,
};

struct Keystroke {
  Key key;
  std::uint8_t modifiers = 0;  // Modifier bits
  // Non-zero: the character of this code typed as Alt held while its decimal
  // digits are pressed on the keypad, as a PC types a character that has no
  // key of its own (the BIOS puts the code in the buffer when Alt comes up);
  // key and modifiers are then unused.
  std::uint8_t alt_code = 0;
  bool operator==(const Keystroke&) const = default;
};

// The keystroke that types a CP437 character by its code (1-255) on the keypad.
Keystroke alt_code_keystroke(std::uint8_t code);

namespace scan {
inline constexpr std::uint8_t kEsc = 0x01;
inline constexpr std::uint8_t kBackspace = 0x0E;
inline constexpr std::uint8_t kTab = 0x0F;
inline constexpr std::uint8_t kEnter = 0x1C;
inline constexpr std::uint8_t kLeftCtrl = 0x1D;
inline constexpr std::uint8_t kLeftShift = 0x2A;
inline constexpr std::uint8_t kLeftAlt = 0x38;
inline constexpr std::uint8_t kSpace = 0x39;
inline constexpr std::uint8_t kF1 = 0x3B;  // F1-F10 run on to 44h
inline constexpr std::uint8_t kF11 = 0x57;
inline constexpr std::uint8_t kF12 = 0x58;
inline constexpr std::uint8_t kHome = 0x47;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kPgUp = 0x49;
inline constexpr std::uint8_t kLeft = 0x4B;
inline constexpr std::uint8_t kRight = 0x4D;
inline constexpr std::uint8_t kEnd = 0x4F;
inline constexpr std::uint8_t kDown = 0x50;
inline constexpr std::uint8_t kPgDn = 0x51;
inline constexpr std::uint8_t kIns = 0x52;
inline constexpr std::uint8_t kDel = 0x53;
inline constexpr std::uint8_t kBreak = 0x46;  // with E0h: Ctrl+Pause
inline constexpr std::uint8_t kBreakBit = 0x80;
inline constexpr std::uint8_t kExtendedPrefix = 0xE0;
}  // namespace scan

// A key named as the key script names it ("Enter", "F3", "PgDn"; any case).
std::optional<Key> named_key(std::string_view name);

// The keystroke that types an ASCII character on a US keyboard: letters and
// the upper symbol of a key take Shift, control characters Tab and CR are their
// keys. Nothing for other bytes.
std::optional<Keystroke> keystroke_for_char(char c);

// The key a character sits on, without the Shift it may need ('A' and 'a' both
// give the A key); for {Ctrl+C} and the like.
std::optional<Keystroke> keystroke_for_key_char(char c);

std::vector<ScanEvent> scan_events(const Keystroke& stroke);

// "2A 1E 9E AA", extended codes with their prefix: "E0 48 E0 C8".
std::string format_events(std::span<const ScanEvent> events);

}  // namespace qvn::vpc::frontend
