/*
 * Turns the bytes of a COM or MZ EXE file into a load module with start registers, then copies
 * that module into guest memory and adds the load segment to its relocated words. Both steps check
 * before they write, so a refused program leaves guest memory as it was. Block sizes are counted
 * in paragraphs and include the 10h of the PSP.
 */
#include "vpc/dos/program_image.h"

#include <algorithm>

namespace qvn::vpc::dos {

namespace {
std::uint16_t word(std::span<const std::uint8_t> f, std::size_t at) {
  return static_cast<std::uint16_t>(f[at] | (f[at + 1] << 8));
}
}  // namespace

std::uint32_t ProgramImage::needed_paragraphs() const {
  if (!exe) return 0x10 + image_paragraphs() + 0x10;  // PSP, image, a small stack
  return 0x10 + image_paragraphs() + min_extra;
}

std::uint32_t ProgramImage::wanted_paragraphs() const {
  // A COM file has no header to state a limit, so it asks for the largest 16-bit count.
  if (!exe) return 0xFFFF;
  return std::min<std::uint32_t>(0x10 + image_paragraphs() + max_extra, 0xFFFF);
}

Result<ProgramImage> parse_program(std::span<const std::uint8_t> file) {
  ProgramImage p;
  const bool mz = file.size() >= 2 && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
  if (!mz) {
    if (file.size() > kComMaxSize) return DosError::kNotEnoughMemory;
    p.image.assign(file.begin(), file.end());
    return p;
  }
  if (file.size() < 0x1C) return DosError::kBadFormat;
  const std::uint16_t last = word(file, 0x02);
  const std::uint16_t pages = word(file, 0x04);
  const std::uint16_t relocs = word(file, 0x06);
  const std::uint16_t header = word(file, 0x08);
  if (pages == 0 || last > 512) return DosError::kBadFormat;
  std::uint32_t total = std::uint32_t{pages} * 512;
  // With 3 pages and 100 bytes used in the last one, total is 1536 - 412 = 1124.
  if (last != 0) total -= 512 - last;
  const std::uint32_t header_bytes = std::uint32_t{header} * 16;
  if (header_bytes < 0x1C || header_bytes > total) return DosError::kBadFormat;
  // DOS loads what the header says; a file shorter than that is damaged.
  if (total > file.size()) return DosError::kBadFormat;
  const std::uint32_t table = word(file, 0x18);
  if (relocs != 0 && table + std::uint32_t{relocs} * 4 > file.size()) return DosError::kBadFormat;
  p.exe = true;
  p.image.assign(file.begin() + header_bytes, file.begin() + total);
  p.min_extra = word(file, 0x0A);
  p.max_extra = word(file, 0x0C);
  p.ss = word(file, 0x0E);
  p.sp = word(file, 0x10);
  p.ip = word(file, 0x14);
  p.cs = word(file, 0x16);
  for (std::uint32_t i = 0; i < relocs; ++i)
    p.relocations.emplace_back(word(file, table + i * 4), word(file, table + i * 4 + 2));
  // A000h paragraphs are 640 KB, the whole of conventional memory.
  if (p.needed_paragraphs() > 0xA000) return DosError::kNotEnoughMemory;
  return p;
}

Status place_program(GuestMemory& memory, const ProgramImage& p, std::uint16_t load_segment, std::uint32_t block_end) {
  const std::uint32_t base = std::uint32_t{load_segment} << 4;
  const std::uint32_t limit = block_end << 4;
  // This pass only checks, so a bad entry is found before the image is written.
  for (const auto& [off, seg] : p.relocations) {
    const std::uint32_t at = base + (std::uint32_t{seg} << 4) + off;
    if (at + 2 > limit) return DosError::kBadFormat;
  }
  memory.write(base, p.image);
  for (const auto& [off, seg] : p.relocations) {
    const std::uint32_t at = base + (std::uint32_t{seg} << 4) + off;
    // A stored word 0010h loaded at segment 1234h becomes 1244h; the cast lets the sum wrap at 16
    // bits.
    memory.write16(at, static_cast<std::uint16_t>(memory.read16(at) + load_segment));
  }
  return ok();
}

}  // namespace qvn::vpc::dos
