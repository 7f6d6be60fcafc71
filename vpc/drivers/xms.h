// The extended memory driver's entry point (XMS 2.0): functions 00h version,
// 08h query free memory, 09h allocate, 0Ah free and 0Bh move with the
// standard 16-byte move structure; every other function answers "not
// implemented" (AX = 0, BL = 80h). Blocks are kept by the host. A move
// stays inside what it names: past the end of a block, or for handle 0 past
// 1 MiB, it is refused (A4h for the source, A6h for the destination).
//
// Move structure at DS:SI:
//
// | Offset | Width | Field                                                  |
// |--------|-------|--------------------------------------------------------|
// | 0      | 4     | length in bytes (even)                                 |
// | 4      | 2     | source handle; 0 = conventional memory                  |
// | 6      | 4     | source offset; for handle 0 a far address (off, seg)    |
// | 10     | 2     | destination handle                                     |
// | 12     | 4     | destination offset                                     |
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "vpc/core/guest_memory.h"
#include "vpc/core/regs.h"

namespace qvn::vpc::drivers {

class Xms {
 public:
  enum Error : std::uint8_t {
    kOk = 0x00,
    kNotImplemented = 0x80,
    kAllAllocated = 0xA0,
    kNoHandles = 0xA1,
    kInvalidHandle = 0xA2,
    kInvalidSourceHandle = 0xA3,
    kInvalidSourceOffset = 0xA4,
    kInvalidDestHandle = 0xA5,
    kInvalidDestOffset = 0xA6,
    kInvalidLength = 0xA7,
  };

  Xms(GuestMemory& memory, std::uint16_t total_kb) : memory_(memory), total_kb_(total_kb) {}

  // Test fault: allocations are refused with "all extended memory allocated".
  void refuse_allocations(bool refuse) { refuse_allocations_ = refuse; }

  std::uint16_t free_kb() const;
  Error allocate(std::uint16_t kb, std::uint16_t& handle);
  Error free(std::uint16_t handle);
  Error move(std::uint32_t structure);

  // The entry point: reads and writes the registers.
  void call(Regs& r);

 private:
  GuestMemory& memory_;
  std::uint16_t total_kb_;
  bool refuse_allocations_ = false;
  std::uint16_t next_handle_ = 1;
  std::map<std::uint16_t, std::vector<std::uint8_t>> blocks_;
};

}  // namespace qvn::vpc::drivers
