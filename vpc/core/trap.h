// How emulated ROM code reaches host services.
//
// An INT instruction whose opcode lies in the ROM area (linear F0000h-FFFFFh)
// and whose number is a trap number (E0h-EFh) does not vector: the machine
// calls the host handler registered for that number, with the registers as
// they are at the INT, and execution continues after the INT with the
// registers the handler left. Every other INT, from ROM or RAM, vectors
// through the interrupt vector table at 0000:0000 as on a PC. The vectors of
// the BIOS and DOS services point at small ROM stubs that trap, so a program
// can hook, chain and restore any vector.
//
// Trap numbers E0h-E7h belong to the BIOS, E8h-EFh to the DOS kernel.
#pragma once

#include <cstdint>
#include <functional>

#include "vpc/core/regs.h"

namespace qvn::vpc {

inline constexpr std::uint32_t kRomBase = 0xF0000;
inline constexpr std::uint8_t kFirstBiosTrap = 0xE0;
inline constexpr std::uint8_t kFirstDosTrap = 0xE8;
inline constexpr std::uint8_t kLastTrap = 0xEF;

// ROM layout: the BIOS stubs at F000:0000, the DOS kernel's stubs at F800:0000.
inline constexpr std::uint16_t kBiosRomSegment = 0xF000;
inline constexpr std::uint16_t kDosRomSegment = 0xF800;

using TrapHandler = std::function<void(Regs&)>;

}  // namespace qvn::vpc
