// What the PC BIOS puts into the keyboard buffer for each key of the US
// layout: the scan code in the high byte, the character in the low byte.
#pragma once

#include <cstdint>

namespace qvn::vpc::bios {

struct KeyCodes {
  // 0000h: the combination gives no key.
  std::uint16_t normal = 0;
  std::uint16_t shift = 0;
  std::uint16_t ctrl = 0;
  std::uint16_t alt = 0;
};

inline constexpr std::uint8_t kLastTableScan = 0x58;

// Keys without the E0h prefix, by make code (01h-58h). Keypad keys give
// their cursor function in normal and their digit in shift (Num Lock swaps
// the two); letters are lower case in normal (Caps Lock swaps them too).
const KeyCodes& key_codes(std::uint8_t make);

// Keys sent with the E0h prefix (grey cursor block, keypad Enter and /);
// nullptr when the code is not such a key.
const KeyCodes* extended_key_codes(std::uint8_t make);

bool is_letter(std::uint8_t make);
// The digit of a keypad key (for Alt + keypad number), or -1.
int keypad_digit(std::uint8_t make);

}  // namespace qvn::vpc::bios
