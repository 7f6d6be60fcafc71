// Layout of the DOS ROM stubs at F800:0000 (see dos_rom.S) and the traps
// through which they reach the kernel.
#pragma once

#include <cstdint>

#include "dos_rom_labels.h"
#include "vpc/core/trap.h"

namespace qvn::vpc::dos::rom {

// The stubs lie at F800:0000, but vectors and the shell's start address name
// them through the BIOS's code segment (F000:8000 is the same byte), so that
// all ROM code, the BIOS's and the kernel's, runs with one CS. Unicorn 2.0.1
// leaves the linear address in EIP when a run stops; with a code segment on a
// 64 KB boundary its low 16 bits are still the right IP.
inline constexpr std::uint16_t kCodeSegment = kRomCodeSegment;
inline constexpr std::uint16_t kCodeOffset = kDosRom.code_offset();

// The stubs' offsets in the DOS ROM segment come from the labels of
// dos_rom.S (kInt21, kInt20, ..., kShell, kCpmCall, kDivideError).
inline constexpr std::uint16_t kIret = kIretStub;

// The far address of a stub, as vectors hold it.
constexpr std::uint16_t entry(std::uint16_t stub) { return static_cast<std::uint16_t>(kCodeOffset + stub); }

// Trap numbers (the table is vpc/core/trap.h).
inline constexpr std::uint8_t kTrapInt21 = trap::kDosInt21;
inline constexpr std::uint8_t kTrapKeyboard = trap::kDosKeyboard;
inline constexpr std::uint8_t kTrapInt20 = trap::kDosInt20;
inline constexpr std::uint8_t kTrapInt27 = trap::kDosInt27;
inline constexpr std::uint8_t kTrapInt29 = trap::kDosInt29;
inline constexpr std::uint8_t kTrapShell = trap::kDosShell;

}  // namespace qvn::vpc::dos::rom
