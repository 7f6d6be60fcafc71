// COM and MZ EXE program files and how EXEC places them in memory.
//
// MZ header (all words little-endian):
//
//   offset  width  field
//   00h     2      signature "MZ" (or "ZM")
//   02h     2      bytes used in the last 512-byte page (0: all 512)
//   04h     2      number of 512-byte pages in the file, header included
//   06h     2      number of relocation entries
//   08h     2      header size in paragraphs
//   0Ah     2      minimum extra paragraphs after the image
//   0Ch     2      maximum extra paragraphs after the image
//   0Eh     2      initial SS, relative to the load segment
//   10h     2      initial SP
//   12h     2      checksum (not checked)
//   14h     2      initial IP
//   16h     2      initial CS, relative to the load segment
//   18h     2      file offset of the relocation table
//
// Each relocation entry is an offset and a segment (relative to the load
// segment) of a word to which the load segment is added.
//
// A file without the signature is a COM image, loaded at PSP:0100h.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vpc/core/guest_memory.h"
#include "vpc/dos/dos_error.h"

namespace qvn::vpc::dos {

struct ProgramImage {
  bool exe = false;
  std::vector<std::uint8_t> image;  // the load module
  std::uint16_t min_extra = 0;      // paragraphs
  std::uint16_t max_extra = 0;
  std::uint16_t ip = 0x100, cs = 0, sp = 0xFFFE, ss = 0;             // cs and ss relative to the load segment
  std::vector<std::pair<std::uint16_t, std::uint16_t>> relocations;  // offset, segment

  std::uint32_t image_paragraphs() const { return (static_cast<std::uint32_t>(image.size()) + 15) / 16; }
  // Paragraphs the program block needs at least and would like, PSP included.
  std::uint32_t needed_paragraphs() const;
  std::uint32_t wanted_paragraphs() const;
};

inline constexpr std::uint32_t kComMaxSize = 0xFF00;  // 64 KB less the PSP and a stack word

// kBadFormat for a truncated or inconsistent EXE, kNotEnoughMemory for one that
// cannot fit in conventional memory.
Result<ProgramImage> parse_program(std::span<const std::uint8_t> file);

// Copies the load module to load_segment:0000 and applies the relocations.
// block_end is the first paragraph after the program's block: a relocation
// outside the block is refused with kBadFormat.
Status place_program(GuestMemory& memory, const ProgramImage& program, std::uint16_t load_segment,
                     std::uint32_t block_end);

}  // namespace qvn::vpc::dos
