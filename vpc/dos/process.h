// Programs: EXEC (4B00h), termination (00h, 4Ch, INT 20h), terminate and stay
// resident (31h, INT 27h), the current PSP and the DTA.
//
// EXEC builds the child's environment (a copy of the caller's or of the one
// the parameter block names, with the program's full path behind it from DOS
// 3 on), gives the child the largest free block or what an EXE asks at most,
// builds its PSP (psp.h) with the handles it inherits, and keeps the
// parent's registers and DTA until the child ends. The child's terminate
// address is where the parent goes on, right after its INT 21h.
//
// The EXEC parameter block (ES:BX):
//
//   offset  width  field
//   00h     2      environment segment; 0: a copy of the caller's
//   02h     4      far pointer to the command tail (length byte, text, CR)
//   06h     4      far pointer to the first FCB
//   0Ah     4      far pointer to the second FCB
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "vpc/core/guest_memory.h"
#include "vpc/core/regs.h"
#include "vpc/dos/dos_error.h"
#include "vpc/dos/file_system.h"
#include "vpc/dos/file_table.h"
#include "vpc/dos/memory_chain.h"
#include "vpc/dos/psp.h"

namespace qvn::vpc::dos {

// How a program ended, the high byte of INT 21h 4Dh.
enum class EndType : std::uint8_t { kNormal = 0, kCtrlC = 1, kCriticalError = 2, kResident = 3 };

class Processes {
 public:
  Processes(GuestMemory& memory, FileSystem& files, FileTable& table, MemoryChain& chain, std::uint8_t version_major)
      : memory_(memory), files_(files), table_(table), chain_(chain), version_major_(version_major) {}

  // The first program (the shell): its PSP in its own block of paragraphs,
  // its environment, the console on its handles.
  void start_first(std::uint16_t psp, std::uint16_t paragraphs, std::uint16_t environment);

  std::uint16_t current() const { return current_; }
  void set_current(std::uint16_t psp) { current_ = psp; }
  bool first_is_current() const { return current_ == first_; }
  FarPointer dta() const { return dta_; }
  void set_dta(FarPointer dta) { dta_ = dta; }

  // Where and how the child starts: the registers of its first instruction.
  struct Start {
    std::uint16_t psp = 0;
    std::uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
    std::uint16_t fcb_drives = 0;  // AL and AH: FFh when an FCB names a drive that does not exist
  };
  // caller: the registers at the caller's INT 21h, whose IRET frame is at SS:SP.
  Result<Start> exec(const std::string& path, std::uint32_t parameter_block, const Regs& caller);

  // Ends the current program. Gives the registers with which its parent goes
  // on (at the program's terminate address), or nothing when the first
  // program ended. keep: paragraphs kept resident.
  std::optional<Regs> terminate(const Regs& caller, std::uint8_t code, EndType type, std::optional<std::uint16_t> keep);

  // INT 21h 4Dh: the last child's return code and end type, answered once.
  std::uint16_t take_return_code();

 private:
  Result<std::uint16_t> build_environment(std::uint16_t source, const std::string& program_path);

  GuestMemory& memory_;
  FileSystem& files_;
  FileTable& table_;
  MemoryChain& chain_;
  std::uint8_t version_major_;

  std::uint16_t first_ = 0;
  std::uint16_t current_ = 0;
  FarPointer dta_;
  std::uint16_t return_code_ = 0;
  // What a program's parent had when it called EXEC.
  struct Parent {
    Regs regs;
    FarPointer dta;
  };
  std::map<std::uint16_t, Parent> parents_;
};

}  // namespace qvn::vpc::dos
