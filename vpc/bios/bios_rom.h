// Layout of the BIOS ROM stubs at F000:0000 (see bios_rom.S) and the traps
// through which they reach the BIOS's host code.
#pragma once

#include <cstdint>

namespace qvn::vpc::bios::rom {

// Offsets in the BIOS ROM segment; they match the .org lines of bios_rom.S.
inline constexpr std::uint16_t kIret = 0x0000;
inline constexpr std::uint16_t kInt08 = 0x0010;
inline constexpr std::uint16_t kInt09 = 0x0030;
inline constexpr std::uint16_t kInt10 = 0x0070;
inline constexpr std::uint16_t kInt11 = 0x0080;
inline constexpr std::uint16_t kInt12 = 0x0090;
inline constexpr std::uint16_t kInt13 = 0x00A0;
inline constexpr std::uint16_t kInt15 = 0x00B0;
inline constexpr std::uint16_t kInt16 = 0x00C0;
inline constexpr std::uint16_t kInt1A = 0x00D0;
inline constexpr std::uint16_t kIrq2 = 0x00E0;  // IRQ 2-7 follow at 8-byte steps
inline constexpr std::uint16_t kIrqStep = 0x0008;
inline constexpr std::uint16_t kHalt = 0x0140;  // where the reset vector leads

inline constexpr std::uint32_t kResetVector = 0xFFFF0;  // F000:FFF0
inline constexpr std::uint32_t kDate = 0xFFFF5;         // "MM/DD/YY"
inline constexpr std::uint32_t kModel = 0xFFFFE;
inline constexpr std::uint8_t kModelAt = 0xFC;

// Trap numbers.
inline constexpr std::uint8_t kTrapTimer = 0xE0;     // INT 08h: count a tick
inline constexpr std::uint8_t kTrapKeyCode = 0xE1;   // INT 09h: AL = code from port 60h
inline constexpr std::uint8_t kTrapKeyboard = 0xE2;  // INT 16h
inline constexpr std::uint8_t kTrapVideo = 0xE3;     // INT 10h
inline constexpr std::uint8_t kTrapSystem = 0xE4;    // INT 15h
inline constexpr std::uint8_t kTrapClock = 0xE5;     // INT 1Ah

// What the INT 09h stub calls after the code, from AH after kTrapKeyCode.
inline constexpr std::uint8_t kCallBreak = 0x01;        // INT 1Bh
inline constexpr std::uint8_t kCallPrintScreen = 0x02;  // INT 05h

}  // namespace qvn::vpc::bios::rom
