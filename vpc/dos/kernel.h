// The virtual PC's DOS kernel and its built-in command shell.
//
// The kernel behaves as DOS 3 and later do towards programs: INT 21h with the
// documented registers, carry flag and error codes, a memory control block
// chain in emulated memory, a system file table with per-process job file
// tables in the PSP, EXEC of COM and MZ EXE programs, termination and
// terminate-and-stay-resident. Its services are host code reached through
// small stubs in the DOS ROM segment (F800h); the vectors 20h-2Fh point at
// those stubs, so a program can hook and chain any of them.
//
// Drives map to host folders. DOS names are matched case-insensitively
// against the host folder, and a long host name has an 8.3 alias; symbolic
// links and entries that are neither files nor folders are invisible and
// never touched, and no guest path leads outside its drive's folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vpc/core/guest_memory.h"
#include "vpc/core/regs.h"
#include "vpc/dos/file_table.h"
#include "vpc/dos/kernel_host.h"

namespace qvn::vpc::dos {

struct DosConfig {
  // Drive letter (upper case) and the host folder it maps to. The first drive
  // is the current drive at boot.
  std::vector<std::pair<char, std::filesystem::path>> drives;
  // NAME=VALUE pairs of the shell's environment. COMSPEC and PATH are added
  // when missing.
  std::vector<std::pair<std::string, std::string>> environment;
  std::uint8_t version_major = 5;  // what INT 21h 30h reports; 2 and later
  std::uint8_t version_minor = 0;
  // Command lines the shell runs before its first prompt, as an AUTOEXEC would.
  std::vector<std::string> startup_commands;
  // Faults of the disk files for tests, counted from boot (file_table.h).
  DiskFaults disk_faults;
};

class Kernel {
 public:
  Kernel(GuestMemory& memory, KernelHost& host, DosConfig config);
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // Called once the BIOS has set up the vector table and its data area:
  // writes the DOS ROM stubs, points vectors 20h-2Fh at them, registers the
  // kernel's traps, builds the memory chain and the shell's PSP and
  // environment, and sets the registers where the CPU starts (the shell).
  void boot(Regs& cpu);

  // The shell's prompt waits for a command line and nothing is typed yet.
  bool shell_waiting_for_input() const;
  // Exit code (low byte of INT 21h 4Dh) of the last program the shell ran.
  int last_return_code() const;
  // Everything written to handles 1 and 2, and through functions 02h, 06h and 09h.
  const std::string& captured_output() const;
  // Sets the disk faults afresh, counted from now.
  void set_disk_faults(DiskFaults faults);

  struct MemoryBlock {
    std::uint16_t segment;     // first paragraph of the block (its MCB is one below)
    char type;                 // 'M', or 'Z' for the last block
    std::uint16_t owner;       // PSP segment; 0 free, 8 DOS
    std::uint16_t paragraphs;  // size, not counting the MCB
    std::string owner_name;    // the owner's program name; "" for free blocks
  };
  // The MCB chain as it stands in emulated memory, first block first.
  std::vector<MemoryBlock> memory_blocks() const;

  // Linear address of the InDOS byte (the critical error flag is the byte before).
  std::uint32_t indos_address() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvn::vpc::dos
