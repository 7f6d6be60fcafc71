// The program segment prefix (PSP): the 256 bytes DOS puts in front of every
// program, at offset 0 of its memory block.
//
//   offset  width  field
//   00h     2      INT 20h (CD 20h): a RET from a COM program ends it
//   02h     2      first paragraph after the program's memory block
//   05h     5      far call to the CP/M-style dispatcher
//   0Ah     4      terminate address (the INT 22h vector in force at EXEC)
//   0Eh     4      Ctrl-C handler (INT 23h) in force at EXEC
//   12h     4      critical error handler (INT 24h) in force at EXEC
//   16h     2      the parent's PSP; the first program is its own parent
//   18h     20     default job file table, one system file table index a handle
//   2Ch     2      segment of the environment block
//   2Eh     4      SS:SP at the program's last call to EXEC (offset first)
//   32h     2      number of job file table entries
//   34h     4      far pointer to the job file table (normally PSP:0018h)
//   38h     4      previous PSP (FFFFFFFFh: none)
//   50h     3      INT 21h, RETF: the DOS call through the PSP
//   5Ch     16     first FCB, filled from the first argument
//   6Ch     16     second FCB, from the second argument
//   80h     1      length of the command tail
//   81h     127    the command tail, ended by a carriage return
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "vpc/core/guest_memory.h"

namespace qvn::vpc::dos {

namespace psp {
inline constexpr std::uint16_t kSize = 0x100;
inline constexpr std::uint16_t kParagraphs = kSize / 16;
inline constexpr std::uint16_t kMemoryTop = 0x02;
inline constexpr std::uint16_t kCpmCall = 0x05;
inline constexpr std::uint16_t kTerminate = 0x0A;
inline constexpr std::uint16_t kCtrlC = 0x0E;
inline constexpr std::uint16_t kCriticalError = 0x12;
inline constexpr std::uint16_t kParent = 0x16;
inline constexpr std::uint16_t kJft = 0x18;
inline constexpr std::uint16_t kJftDefaultSize = 20;
inline constexpr std::uint16_t kEnvironment = 0x2C;
inline constexpr std::uint16_t kStack = 0x2E;
inline constexpr std::uint16_t kJftSize = 0x32;
inline constexpr std::uint16_t kJftPointer = 0x34;
inline constexpr std::uint16_t kPrevious = 0x38;
inline constexpr std::uint16_t kDispatch = 0x50;
inline constexpr std::uint16_t kFcb1 = 0x5C;
inline constexpr std::uint16_t kFcb2 = 0x6C;
inline constexpr std::uint16_t kFcbSize = 16;
inline constexpr std::uint16_t kTail = 0x80;
inline constexpr std::uint8_t kTailMax = 126;  // characters before the carriage return
}  // namespace psp

struct FarPointer {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// What differs from one program's PSP to the next; the rest is fixed.
struct PspSetup {
  std::uint16_t memory_top = 0;
  std::uint16_t parent = 0;
  std::uint16_t environment = 0;
  FarPointer terminate, ctrl_c, critical_error;
  std::array<std::uint8_t, psp::kFcbSize> fcb1{}, fcb2{};
  std::string tail;           // at most kTailMax characters are kept
  FarPointer cpm_dispatcher;  // where the call at 05h leads
};

// Writes a whole PSP at segment:0000. The job file table is left empty
// (all handles unused, pointing at the default table): the file table fills it.
void build_psp(GuestMemory& memory, std::uint16_t segment, const PspSetup& setup);

FarPointer read_far(const GuestMemory& memory, std::uint32_t address);
void write_far(GuestMemory& memory, std::uint32_t address, FarPointer p);

}  // namespace qvn::vpc::dos
