// Layout of the DOS ROM stubs at F800:0000 (see dos_rom.S) and the traps
// through which they reach the kernel.
#pragma once

#include <cstdint>

#include "vpc/core/trap.h"

namespace qvn::vpc::dos::rom {

// The stubs lie at F800:0000, but vectors and the shell's start address name
// them through the BIOS's code segment (F000:8000 is the same byte), so that
// all ROM code, the BIOS's and the kernel's, runs with one CS. Unicorn 2.0.1
// leaves the linear address in EIP when a run stops; with a code segment on a
// 64 KB boundary its low 16 bits are still the right IP.
inline constexpr std::uint16_t kCodeSegment = kBiosRomSegment;
inline constexpr std::uint16_t kCodeOffset = static_cast<std::uint16_t>((kDosRomSegment - kBiosRomSegment) * 16);

// Offsets in the DOS ROM segment; they match the .org lines of dos_rom.S.
inline constexpr std::uint16_t kInt21 = 0x0000;
inline constexpr std::uint16_t kInt20 = 0x0040;
inline constexpr std::uint16_t kInt27 = 0x0050;
inline constexpr std::uint16_t kInt29 = 0x0060;
inline constexpr std::uint16_t kIret = 0x0070;
inline constexpr std::uint16_t kInt24 = 0x0080;
inline constexpr std::uint16_t kAbsoluteDisk = 0x0090;
inline constexpr std::uint16_t kHalt = 0x00A0;
inline constexpr std::uint16_t kShell = 0x00B0;
inline constexpr std::uint16_t kCpmCall = 0x00E0;
inline constexpr std::uint16_t kDivideError = 0x00F0;

// The far address of a stub, as vectors hold it.
constexpr std::uint16_t entry(std::uint16_t stub) { return static_cast<std::uint16_t>(kCodeOffset + stub); }

// Trap numbers.
inline constexpr std::uint8_t kTrapInt21 = 0xE8;       // INT 21h dispatch
inline constexpr std::uint8_t kTrapKeyboard = 0xE9;   // the keyboard BIOS's answer to the console
inline constexpr std::uint8_t kTrapInt20 = 0xEA;       // terminate
inline constexpr std::uint8_t kTrapInt27 = 0xEB;       // terminate and stay resident (CS:DX)
inline constexpr std::uint8_t kTrapInt29 = 0xEC;       // fast console output
inline constexpr std::uint8_t kTrapShell = 0xED;       // the shell plans its next call

}  // namespace qvn::vpc::dos::rom
