// How emulated ROM code reaches host services, and who owns which trap
// number and which part of the ROM area.
//
// An INT instruction whose opcode lies in the ROM area (linear F0000h-FFFFFh)
// and whose number is a trap number (E0h-FFh) does not vector: the machine
// calls the host handler registered for that number, with the registers as
// they are at the INT, and execution continues after the INT with the
// registers the handler left. Every other INT, from ROM or RAM, vectors
// through the interrupt vector table at 0000:0000 as on a PC. The vectors of
// the BIOS, DOS and driver services point at small ROM stubs that trap, so a
// program can hook, chain and restore any vector.
//
// The stubs' offsets come from the labels of their assembly files (see
// cmake/RomSymbols.cmake); the numbers and ranges below are the one place
// that hands them out.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "vpc/core/regs.h"

namespace qvn::vpc {

inline constexpr std::uint32_t kRomBase = 0xF0000;
inline constexpr std::uint8_t kFirstTrap = 0xE0;
inline constexpr std::uint8_t kLastTrap = 0xFF;

using TrapHandler = std::function<void(Regs&)>;

// Trap numbers, grouped by owner.
namespace trap {
// The BIOS (vpc/bios/).
inline constexpr std::uint8_t kTimer = 0xE0;     // INT 08h: count a tick
inline constexpr std::uint8_t kKeyCode = 0xE1;   // INT 09h: AL = code from port 60h
inline constexpr std::uint8_t kKeyboard = 0xE2;  // INT 16h
inline constexpr std::uint8_t kVideo = 0xE3;     // INT 10h
inline constexpr std::uint8_t kSystem = 0xE4;    // INT 15h
inline constexpr std::uint8_t kClock = 0xE5;     // INT 1Ah
inline constexpr std::uint8_t kSerial = 0xE6;    // INT 14h
inline constexpr std::uint8_t kDisk = 0xE7;      // INT 13h
// The DOS kernel (vpc/dos/).
inline constexpr std::uint8_t kDosInt21 = 0xE8;     // INT 21h dispatch
inline constexpr std::uint8_t kDosKeyboard = 0xE9;  // the keyboard BIOS's answer to the console
inline constexpr std::uint8_t kDosInt20 = 0xEA;     // terminate
inline constexpr std::uint8_t kDosInt27 = 0xEB;     // terminate and stay resident
inline constexpr std::uint8_t kDosInt29 = 0xEC;     // fast console output
inline constexpr std::uint8_t kDosShell = 0xED;     // the shell plans its next call
// The drivers DOS loads on a real PC (vpc/drivers/).
inline constexpr std::uint8_t kMouse = 0xEE;  // INT 33h
inline constexpr std::uint8_t kEms = 0xEF;    // INT 67h
inline constexpr std::uint8_t kXms = 0xF0;    // the XMS entry point (a far call)
// F1h-FFh are free.
}  // namespace trap

enum class Owner { kBios, kDos, kDrivers };

struct TrapAssignment {
  std::uint8_t number;
  Owner owner;
  std::string_view service;
};

inline constexpr TrapAssignment kTrapTable[] = {
    {trap::kTimer, Owner::kBios, "INT 08h"},    {trap::kKeyCode, Owner::kBios, "INT 09h"},
    {trap::kKeyboard, Owner::kBios, "INT 16h"}, {trap::kVideo, Owner::kBios, "INT 10h"},
    {trap::kSystem, Owner::kBios, "INT 15h"},   {trap::kClock, Owner::kBios, "INT 1Ah"},
    {trap::kSerial, Owner::kBios, "INT 14h"},   {trap::kDisk, Owner::kBios, "INT 13h"},
    {trap::kDosInt21, Owner::kDos, "INT 21h"},  {trap::kDosKeyboard, Owner::kDos, "INT 21h console key"},
    {trap::kDosInt20, Owner::kDos, "INT 20h"},  {trap::kDosInt27, Owner::kDos, "INT 27h"},
    {trap::kDosInt29, Owner::kDos, "INT 29h"},  {trap::kDosShell, Owner::kDos, "shell"},
    {trap::kMouse, Owner::kDrivers, "INT 33h"}, {trap::kEms, Owner::kDrivers, "INT 67h"},
    {trap::kXms, Owner::kDrivers, "XMS entry"},
};

// The ROM area, F0000h-FFFFFh, by owner. Each owner's stubs are one blob
// loaded at the start of its range; its code runs with CS = F000h (see
// vpc/dos/dos_rom.h for why), so a stub's far address is F000h and the
// range's offset in that segment plus the label's offset.
struct RomRange {
  std::uint32_t begin;  // linear
  std::uint32_t end;    // linear, one past the last byte
  Owner owner;
  constexpr std::uint16_t segment() const { return static_cast<std::uint16_t>(begin >> 4); }
  constexpr std::uint32_t size() const { return end - begin; }
  // The range's first byte as an offset in the ROM code segment F000h.
  constexpr std::uint16_t code_offset() const { return static_cast<std::uint16_t>(begin - kRomBase); }
};

inline constexpr std::uint16_t kRomCodeSegment = 0xF000;
inline constexpr RomRange kBiosRom{0xF0000, 0xF4000, Owner::kBios};
inline constexpr RomRange kDriverRom{0xF4000, 0xF8000, Owner::kDrivers};
inline constexpr RomRange kDosRom{0xF8000, 0xFFF00, Owner::kDos};
// FFF00h-FFFFFh: the BIOS's fixed bytes (reset vector at FFFF0h, date, model).
inline constexpr RomRange kBiosTail{0xFFF00, 0x100000, Owner::kBios};

inline constexpr std::uint16_t kBiosRomSegment = kBiosRom.segment();
inline constexpr std::uint16_t kDosRomSegment = kDosRom.segment();

namespace detail {
constexpr bool trap_table_sound() {
  for (std::size_t i = 0; i < std::size(kTrapTable); ++i) {
    if (kTrapTable[i].number < kFirstTrap) return false;
    for (std::size_t j = i + 1; j < std::size(kTrapTable); ++j)
      if (kTrapTable[i].number == kTrapTable[j].number) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::trap_table_sound(), "a trap number is given out twice or lies outside E0h-FFh");
static_assert(kBiosRom.end == kDriverRom.begin && kDriverRom.end == kDosRom.begin && kDosRom.end == kBiosTail.begin,
              "the ROM ranges tile the ROM area");

}  // namespace qvn::vpc
