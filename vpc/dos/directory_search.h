// The disk transfer area (DTA) and the directory search of INT 21h 4Eh and
// 4Fh. The search's state lives in the DTA, as in DOS, so a program may run
// several searches by switching DTAs:
//
//   offset  width  field
//   00h     1      drive (0 = A:) with bit 7 set while the search is valid
//   01h     11     the pattern in FCB form (blank-padded, '?' wildcards)
//   0Ch     1      attributes searched for
//   0Dh     2      index of the next entry in the folder's listing
//   0Fh     2      which folder (the kernel's table of searched folders)
//   11h     1      1 when the folder is not a root: "." and ".." come first
//   15h     1      found: attributes
//   16h     2      found: time (DOS format)
//   18h     2      found: date (DOS format)
//   1Ah     4      found: size in bytes
//   1Eh     13     found: name, "NAME.EXT" and a NUL
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vpc/core/guest_memory.h"
#include "vpc/dos/dos_error.h"
#include "vpc/dos/file_system.h"

namespace qvn::vpc::dos {

namespace dta {
inline constexpr std::uint16_t kDriveFlags = 0x00;
inline constexpr std::uint16_t kPattern = 0x01;
inline constexpr std::uint16_t kSearchAttributes = 0x0C;
inline constexpr std::uint16_t kNextEntry = 0x0D;
inline constexpr std::uint16_t kFolder = 0x0F;
inline constexpr std::uint16_t kNotRoot = 0x11;
inline constexpr std::uint16_t kAttributes = 0x15;
inline constexpr std::uint16_t kTime = 0x16;
inline constexpr std::uint16_t kDate = 0x18;
inline constexpr std::uint16_t kFileSize = 0x1A;
inline constexpr std::uint16_t kName = 0x1E;
inline constexpr std::uint16_t kSize = 0x2B;
inline constexpr std::uint8_t kValid = 0x80;
}  // namespace dta

class DirectorySearch {
 public:
  DirectorySearch(GuestMemory& memory, FileSystem& files) : memory_(memory), files_(files) {}

  // Nothing matching at all is kFileNotFound; running out later is kNoMoreFiles.
  Status find_first(std::uint32_t dta_address, const std::string& spec, std::uint8_t attributes);
  Status find_next(std::uint32_t dta_address);
  // A search for a device's name finds the device, as DOS finds it in every
  // folder: one entry with the device attribute, after which nothing more.
  void find_device(std::uint32_t dta_address, const std::string& name);

 private:
  bool fill(std::uint32_t dta_address);

  GuestMemory& memory_;
  FileSystem& files_;
  std::vector<std::filesystem::path> folders_;
};

}  // namespace qvn::vpc::dos
