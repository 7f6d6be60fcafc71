// The memory control block chain in emulated memory.
//
// Each block of conventional memory is preceded by a one-paragraph memory
// control block (MCB):
//
//   offset  width  field
//   0       1      type: 'M' (4Dh), or 'Z' (5Ah) for the last block
//   1       2      owner: PSP segment of the owning program; 0 free, 8 DOS
//   3       2      size of the block in paragraphs, not counting the MCB
//   5       3      unused
//   8       8      program name of a PSP block, NUL-padded (DOS 4 and later)
//
// The chain starts at a fixed paragraph and its blocks follow each other
// without gaps up to the end of conventional memory (A000h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vpc/core/guest_memory.h"
#include "vpc/dos/dos_error.h"

namespace qvn::vpc::dos {

enum class FitStrategy : std::uint8_t { kFirst = 0, kBest = 1, kLast = 2 };

class MemoryChain {
 public:
  static constexpr std::uint16_t kDosOwner = 0x0008;
  static constexpr std::uint16_t kFree = 0x0000;

  MemoryChain(GuestMemory& memory, std::uint16_t first_mcb, std::uint16_t end_segment)
      : memory_(memory), first_(first_mcb), end_(end_segment) {}

  // Writes one free 'Z' block covering all memory from the first MCB to the end.
  void reset();

  struct Block {
    std::uint16_t mcb;  // segment of the MCB; the block starts at mcb + 1
    char type;
    std::uint16_t owner;
    std::uint16_t paragraphs;
  };
  // Walks the chain; kArenaTrashed when a block has a bad signature or runs past the end.
  Result<std::vector<Block>> blocks() const;

  // Returns the segment of the new block. On kNotEnoughMemory the largest
  // block that could be had is in largest (also for other errors: 0).
  Result<std::uint16_t> allocate(std::uint16_t paragraphs, std::uint16_t owner, std::uint16_t& largest);
  Status free(std::uint16_t segment);
  // On kNotEnoughMemory, largest holds the most the block can grow to.
  Status resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest);
  // Frees every block owned by owner.
  void free_owned_by(std::uint16_t owner);
  // Joins neighbouring free blocks.
  void coalesce();

  // Size in paragraphs of the largest free block (after joining neighbours).
  std::uint16_t largest_free();

  void set_strategy(FitStrategy s) { strategy_ = s; }
  FitStrategy strategy() const { return strategy_; }

  void set_owner(std::uint16_t segment, std::uint16_t owner);
  void set_name(std::uint16_t segment, const std::string& name);
  std::string name(std::uint16_t segment) const;  // of the block at segment
  std::uint16_t paragraphs(std::uint16_t segment) const;

  std::uint16_t first_mcb() const { return first_; }
  // MCBs read so far: what the chain's walks cost.
  std::uint64_t mcb_reads() const { return mcb_reads_; }

 private:
  std::uint32_t at(std::uint16_t mcb) const { return std::uint32_t{mcb} << 4; }
  char type(std::uint16_t mcb) const {
    ++mcb_reads_;
    return static_cast<char>(memory_.read8(at(mcb)));
  }
  std::uint16_t owner(std::uint16_t mcb) const { return memory_.read16(at(mcb) + 1); }
  std::uint16_t size(std::uint16_t mcb) const { return memory_.read16(at(mcb) + 3); }
  void write(std::uint16_t mcb, char type, std::uint16_t owner, std::uint16_t size);
  // Absorbs the free blocks that directly follow mcb into it.
  void absorb_following(std::uint16_t mcb);
  // Makes the block at mcb exactly paragraphs long, putting a free block behind it.
  void split(std::uint16_t mcb, std::uint16_t paragraphs);
  bool in_chain(std::uint16_t mcb) const;

  GuestMemory& memory_;
  std::uint16_t first_;
  std::uint16_t end_;
  FitStrategy strategy_ = FitStrategy::kFirst;
  mutable std::uint64_t mcb_reads_ = 0;
};

}  // namespace qvn::vpc::dos
