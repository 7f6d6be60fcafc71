#include "vpc/dos/memory_chain.h"

#include <gtest/gtest.h>

#include <functional>

namespace qvn::vpc::dos {
namespace {

class MemoryChainTest : public ::testing::Test {
 protected:
  MemoryChainTest() : chain(memory, 0x1000, 0x2000) { chain.reset(); }
  GuestMemory memory;
  MemoryChain chain;
  std::uint16_t largest = 0;
};

TEST_F(MemoryChainTest, AllocationsFollowEachOtherAndTheLastBlockIsZ) {
  auto a = chain.allocate(0x100, 0x500, largest);
  auto b = chain.allocate(0x200, 0x500, largest);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(a.value, 0x1001);
  EXPECT_EQ(b.value, 0x1102);
  auto list = chain.blocks();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list.value.size(), 3u);
  EXPECT_EQ(list.value[0].type, 'M');
  EXPECT_EQ(list.value[0].owner, 0x500);
  EXPECT_EQ(list.value[2].type, 'Z');
  EXPECT_EQ(list.value[2].owner, 0);
  // The chain covers memory exactly: the last block ends at the end segment.
  EXPECT_EQ(list.value[2].mcb + 1 + list.value[2].paragraphs, 0x2000);
}

TEST_F(MemoryChainTest, TooLargeRequestFailsWithTheLargestBlock) {
  auto a = chain.allocate(0xFFFF, 0x500, largest);
  EXPECT_EQ(a.error, DosError::kNotEnoughMemory);
  EXPECT_EQ(largest, 0x2000 - 0x1000 - 1);
}

TEST_F(MemoryChainTest, FreedNeighboursMergeForTheNextAllocation) {
  auto a = chain.allocate(0x100, 0x500, largest);
  auto b = chain.allocate(0x100, 0x500, largest);
  auto c = chain.allocate(0x100, 0x500, largest);
  ASSERT_TRUE(chain.free(a.value).ok());
  ASSERT_TRUE(chain.free(b.value).ok());
  auto d = chain.allocate(0x201, 0x600, largest);  // fits only in a and b joined
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.value, a.value);
  EXPECT_TRUE(c.ok());
}

TEST_F(MemoryChainTest, ResizeGrowsIntoFreeSpaceAndShrinks) {
  auto a = chain.allocate(0x100, 0x500, largest);
  ASSERT_TRUE(chain.resize(a.value, 0x400, largest).ok());
  EXPECT_EQ(chain.paragraphs(a.value), 0x400);
  ASSERT_TRUE(chain.resize(a.value, 0x10, largest).ok());
  EXPECT_EQ(chain.paragraphs(a.value), 0x10);
  auto list = chain.blocks();
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list.value.size(), 2u);
  EXPECT_EQ(list.value[1].type, 'Z');
}

TEST_F(MemoryChainTest, ResizeBeyondMemoryFailsKeepsTheBlockAndReportsTheMost) {
  auto a = chain.allocate(0x100, 0x500, largest);
  auto b = chain.allocate(0x100, 0x500, largest);
  ASSERT_TRUE(chain.free(b.value).ok());
  EXPECT_EQ(chain.resize(a.value, 0xF000, largest).error, DosError::kNotEnoughMemory);
  EXPECT_EQ(largest, 0x2000 - 0x1000 - 1);
  EXPECT_EQ(chain.paragraphs(a.value), 0x100);
}

TEST_F(MemoryChainTest, BlocksNotInTheChainAreRefused) {
  auto a = chain.allocate(0x100, 0x500, largest);
  EXPECT_EQ(chain.free(static_cast<std::uint16_t>(a.value + 1)).error, DosError::kInvalidBlock);
  EXPECT_EQ(chain.resize(0x0500, 1, largest).error, DosError::kInvalidBlock);
}

TEST_F(MemoryChainTest, DamagedChainIsReportedAsDestroyed) {
  auto a = chain.allocate(0x100, 0x500, largest);
  memory.write8(linear(static_cast<std::uint16_t>(a.value - 1), 0), 'X');
  EXPECT_EQ(chain.allocate(1, 0x500, largest).error, DosError::kArenaTrashed);
  EXPECT_EQ(chain.free(a.value).error, DosError::kArenaTrashed);
  EXPECT_EQ(chain.resize(a.value, 1, largest).error, DosError::kArenaTrashed);
}

TEST_F(MemoryChainTest, BestAndLastFitChooseTheirBlocks) {
  auto a = chain.allocate(0x300, 0x500, largest);
  auto keep1 = chain.allocate(0x10, 0x500, largest);
  auto b = chain.allocate(0x100, 0x500, largest);
  auto keep2 = chain.allocate(0x10, 0x500, largest);
  chain.free(a.value);
  chain.free(b.value);
  chain.set_strategy(FitStrategy::kBest);
  EXPECT_EQ(chain.allocate(0x80, 0x600, largest).value, b.value);
  chain.set_strategy(FitStrategy::kLast);
  auto last = chain.allocate(0x80, 0x600, largest);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last.value + 0x80, 0x2000);  // the top of the last free block
  (void)keep1, (void)keep2;
}

// Thousands of free blocks, each between two taken ones, as a program that
// frees every other block leaves them: an allocation, a failed one and a
// free each read every MCB a few times at most, as one walk of DOS does.
TEST(MemoryChainCost, AllocatingAndFreeingAmongManyFreeBlocksWalksTheChainOnce) {
  GuestMemory memory;
  constexpr std::uint16_t kFirst = 0x1000, kEnd = 0xA000;
  MemoryChain chain(memory, kFirst, kEnd);
  chain.reset();
  // Blocks of one paragraph, taken and free in turn, written straight into memory.
  std::uint16_t mcb = kFirst;
  int blocks = 0;
  for (; mcb + 4 < kEnd; mcb = static_cast<std::uint16_t>(mcb + 2), ++blocks) {
    memory.write8(linear(mcb, 0), 'M');
    memory.write16(linear(mcb, 1), blocks % 2 == 0 ? 0x500 : MemoryChain::kFree);
    memory.write16(linear(mcb, 3), 1);
  }
  memory.write8(linear(mcb, 0), 'Z');
  memory.write16(linear(mcb, 1), MemoryChain::kFree);
  memory.write16(linear(mcb, 3), static_cast<std::uint16_t>(kEnd - mcb - 1));
  ++blocks;
  ASSERT_GT(blocks, 18'000);

  std::uint16_t largest = 0, taken = 0;
  struct Step {
    const char* what;
    std::function<bool()> run;
  } steps[] = {
      {"an allocation that fits the first free block", [&] { return chain.allocate(1, 0x600, largest).ok(); }},
      {"an allocation that fits only the last block",
       [&] {
         const auto r = chain.allocate(2, 0x600, largest);
         taken = r.value;
         return r.ok();
       }},
      {"an allocation that fits nowhere",
       [&] { return chain.allocate(0x100, 0x600, largest).error == DosError::kNotEnoughMemory; }},
      {"a free of the last block taken", [&] { return chain.free(taken).ok(); }},
  };
  for (const Step& s : steps) {
    const std::uint64_t before = chain.mcb_reads();
    EXPECT_TRUE(s.run()) << s.what;
    EXPECT_LT(chain.mcb_reads() - before, 8u * static_cast<std::uint64_t>(blocks)) << s.what;
  }
  EXPECT_TRUE(chain.blocks().ok());
}

}  // namespace
}  // namespace qvn::vpc::dos
