#include "vpc/dos/program_image.h"

#include <gtest/gtest.h>

#include "vpc/testing/guest_programs.h"

namespace qvn::vpc::dos {
namespace {

void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t w) {
  v[at] = static_cast<std::uint8_t>(w);
  v[at + 1] = static_cast<std::uint8_t>(w >> 8);
}

// An MZ file with a 32-byte header (one relocation) and a 40-byte load module.
std::vector<std::uint8_t> small_exe() {
  std::vector<std::uint8_t> f(32 + 40, 0);
  f[0] = 'M';
  f[1] = 'Z';
  put16(f, 0x02, 72);      // bytes in the last page
  put16(f, 0x04, 1);       // pages
  put16(f, 0x06, 1);       // relocations
  put16(f, 0x08, 2);       // header paragraphs
  put16(f, 0x0A, 0x20);    // min extra
  put16(f, 0x0C, 0xFFFF);  // max extra
  put16(f, 0x0E, 0x0003);  // SS
  put16(f, 0x10, 0x0100);  // SP
  put16(f, 0x14, 0x0004);  // IP
  put16(f, 0x16, 0x0000);  // CS
  put16(f, 0x18, 0x1C);    // relocation table
  put16(f, 0x1C, 0x0010);  // fix-up at 0001:0010 (load module offset 20h)
  put16(f, 0x1E, 0x0001);
  put16(f, 32 + 0x20, 0x0002);  // a segment reference: load segment + 2
  f[32] = 0xAA;
  return f;
}

TEST(ProgramImage, ExeHeaderIsReadAndRelocationsAddTheLoadSegment) {
  auto p = parse_program(small_exe());
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p.value.exe);
  EXPECT_EQ(p.value.image.size(), 40u);
  EXPECT_EQ(p.value.ip, 4);
  EXPECT_EQ(p.value.ss, 3);
  EXPECT_EQ(p.value.needed_paragraphs(), 0x10u + 3 + 0x20);
  EXPECT_EQ(p.value.wanted_paragraphs(), 0xFFFFu);
  GuestMemory m;
  ASSERT_TRUE(place_program(m, p.value, 0x2000, 0x3000).ok());
  EXPECT_EQ(m.read8(linear(0x2000, 0)), 0xAA);
  EXPECT_EQ(m.read16(linear(0x2000, 0x20)), 0x2002);
}

TEST(ProgramImage, DamagedExeFilesAreRefused) {
  auto truncated = small_exe();
  truncated.resize(50);
  EXPECT_EQ(parse_program(truncated).error, DosError::kBadFormat);
  auto bad_table = small_exe();
  put16(bad_table, 0x06, 100);
  EXPECT_EQ(parse_program(bad_table).error, DosError::kBadFormat);
  auto huge = small_exe();
  put16(huge, 0x0A, 0xF000);
  EXPECT_EQ(parse_program(huge).error, DosError::kNotEnoughMemory);
  // A relocation outside the program's block would write into someone else's memory.
  auto outside = small_exe();
  put16(outside, 0x1E, 0x0800);
  auto p = parse_program(outside);
  ASSERT_TRUE(p.ok());
  GuestMemory m;
  EXPECT_EQ(place_program(m, p.value, 0x2000, 0x2100).error, DosError::kBadFormat);
}

TEST(ProgramImage, FilesWithoutSignatureAreComImages) {
  std::vector<std::uint8_t> com(vpc::testing::kExitCom.begin(), vpc::testing::kExitCom.end());
  auto p = parse_program(com);
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p.value.exe);
  EXPECT_EQ(parse_program(std::vector<std::uint8_t>(0xFF01, 0x90)).error, DosError::kNotEnoughMemory);
}

}  // namespace
}  // namespace qvn::vpc::dos
