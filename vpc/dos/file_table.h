// Open files: the system file table (SFT) of the kernel and the job file
// tables (JFT) of the programs.
//
// A DOS handle is an index into its program's JFT, which names an SFT entry
// (FFh: unused). The JFT lives in the PSP as DOS has it (see psp.h: the
// default table at 18h, its size at 32h and a far pointer to it at 34h).
// An entry is a host file or a character device.
//
// Children inherit their parent's handles (unless opened with the
// no-inherit bit), so both share one SFT entry and its file position; an
// entry is closed when the last handle naming it is closed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vpc/core/guest_memory.h"
#include "vpc/dos/char_device.h"
#include "vpc/dos/devices.h"
#include "vpc/dos/dos_error.h"
#include "vpc/dos/file_system.h"

namespace qvn::vpc::dos {

namespace access {
inline constexpr std::uint8_t kRead = 0;
inline constexpr std::uint8_t kWrite = 1;
inline constexpr std::uint8_t kReadWrite = 2;
inline constexpr std::uint8_t kNoInherit = 0x80;
}  // namespace access

struct OpenFile {
  CharDevice* device = nullptr;  // nullptr: a host file
  int fd = -1;
  std::filesystem::path host;
  std::uint8_t mode = 0;  // the open mode byte (access in bits 0-2)
  int drive = 0;
  int refs = 0;
};

// Faults a test sets on the disk files (not on devices), counted from when
// they are set: the Nth read or write fails with a read or write fault, the
// disk takes only so many more bytes (a write beyond gets fewer bytes than it
// asked for, as on a full disk), and a file of one name (DOS form, as
// DLRSWAP.000) can be neither opened nor created.
struct DiskFaults {
  int fail_read = 0;  // 0: none
  int fail_write = 0;
  // How many reads (writes) in a row fail from the one named above.
  int fail_count = 1;
  std::optional<std::uint64_t> free_bytes;
  std::string unopenable;
};

class FileTable {
 public:
  static constexpr int kEntries = 40;  // FILES=40
  static constexpr std::uint8_t kUnused = 0xFF;

  FileTable(GuestMemory& memory, FileSystem& files, Devices& devices);
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // The shell's JFT: handles 0-2 the console, 3 and 4 the null device.
  void setup_first(std::uint16_t psp);
  // Copies the parent's JFT into the child's default one.
  void inherit(std::uint16_t parent, std::uint16_t child);
  void close_all(std::uint16_t psp);

  Result<std::uint16_t> create(std::uint16_t psp, const std::string& path, std::uint8_t attributes, bool must_be_new);
  Result<std::uint16_t> open(std::uint16_t psp, const std::string& path, std::uint8_t mode);
  Status close(std::uint16_t psp, std::uint16_t handle);
  Result<std::uint16_t> duplicate(std::uint16_t psp, std::uint16_t handle);
  Status force_duplicate(std::uint16_t psp, std::uint16_t handle, std::uint16_t target);

  // The SFT entry of a handle, or nothing for a bad handle.
  OpenFile* entry(std::uint16_t psp, std::uint16_t handle);

  // Transfers at a host file's position; the kernel sends device entries to their device.
  Result<std::uint16_t> read(OpenFile& f, std::span<std::uint8_t> out);
  Result<std::uint16_t> write(OpenFile& f, std::span<const std::uint8_t> in);
  // origin 0 start, 1 current, 2 end; the new position as DOS counts it (unsigned).
  Result<std::uint32_t> seek(OpenFile& f, std::uint8_t origin, std::int32_t offset);
  void set_faults(DiskFaults faults) {
    faults_ = std::move(faults);
    reads_ = writes_ = 0;
  }
  // The device information word of 44h 00h.
  std::uint16_t device_info(const OpenFile& f) const;

 private:
  std::uint32_t jft_address(std::uint16_t psp) const;
  std::uint16_t jft_size(std::uint16_t psp) const;
  bool failing(int count, int first) const { return first != 0 && count >= first && count - first < faults_.fail_count; }
  Result<std::uint16_t> free_handle(std::uint16_t psp) const;
  Result<std::uint8_t> add(OpenFile f);
  void release(std::uint8_t index);
  Result<std::uint16_t> bind(std::uint16_t psp, OpenFile f);

  GuestMemory& memory_;
  FileSystem& files_;
  Devices& devices_;
  std::vector<std::optional<OpenFile>> table_;
  DiskFaults faults_;
  int reads_ = 0;
  int writes_ = 0;
};

}  // namespace qvn::vpc::dos
