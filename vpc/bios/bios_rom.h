// Layout of the BIOS ROM: the stubs of bios_rom.S at F000:0000, whose offsets
// come from the assembly's labels (kInt08, kInt09, ..., kIrq2-kIrq7, kHalt),
// and the fixed bytes at the top of the ROM area. The traps the stubs use are
// listed in vpc/core/trap.h.
#pragma once

#include <cstdint>

#include "bios_rom_labels.h"

namespace qvn::vpc::bios::rom {

inline constexpr std::uint32_t kResetVector = 0xFFFF0;  // F000:FFF0
inline constexpr std::uint32_t kDate = 0xFFFF5;         // "MM/DD/YY"
inline constexpr std::uint32_t kModel = 0xFFFFE;
inline constexpr std::uint8_t kModelAt = 0xFC;

// What the INT 09h stub calls after the code, from AH after the key-code trap.
inline constexpr std::uint8_t kCallBreak = 0x01;        // INT 1Bh
inline constexpr std::uint8_t kCallPrintScreen = 0x02;  // INT 05h

}  // namespace qvn::vpc::bios::rom
