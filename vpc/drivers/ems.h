// The expanded memory driver (EMS 4.0 functions 40h-48h): logical 16 KiB
// pages kept by the host, seen through a page frame of four physical pages
// at D000h, outside conventional memory. A page's bytes live in the frame
// while it is mapped and go back to the host's copy when another page takes
// its place, so the guest reads and writes the frame as on a real card.
//
// Results: AH = 0 on success, else the EMS error code below.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "vpc/core/guest_memory.h"
#include "vpc/core/regs.h"

namespace qvn::vpc::drivers {

class Ems {
 public:
  static constexpr std::uint16_t kFrameSegment = 0xD000;
  static constexpr std::uint32_t kPageBytes = 0x4000;
  static constexpr int kPhysicalPages = 4;
  // Where the device header (name "EMMXXXX0" at offset 0Ah) and the far jump
  // to the ROM stub lie: upper memory, on a 64 KiB boundary.
  static constexpr std::uint16_t kHeaderSegment = 0xE000;
  static constexpr std::uint16_t kEntryOffset = 0x0012;

  enum Error : std::uint8_t {
    kOk = 0x00,
    kInvalidHandle = 0x83,
    kUndefinedFunction = 0x84,
    kNoHandles = 0x85,
    kMapContextError = 0x86,
    kTooFewTotalPages = 0x87,
    kTooFewFreePages = 0x88,
    kZeroPages = 0x89,
    kLogicalPageOutOfRange = 0x8A,
    kPhysicalPageOutOfRange = 0x8B,
    kContextAlreadySaved = 0x8D,
    kNoSavedContext = 0x8E,
  };

  Ems(GuestMemory& memory, std::uint16_t total_pages) : memory_(memory), total_pages_(total_pages) {}

  // Writes the device header and the jump to rom_entry (F000h:rom_entry).
  void install(std::uint16_t rom_entry);
  // Test fault: allocations are refused with "too few free pages".
  void refuse_allocations(bool refuse) { refuse_allocations_ = refuse; }

  std::uint16_t free_pages() const;
  std::uint16_t total_pages() const { return total_pages_; }
  Error allocate(std::uint16_t pages, std::uint16_t& handle);
  Error map(std::uint8_t physical, std::uint16_t logical, std::uint16_t handle);
  Error deallocate(std::uint16_t handle);
  Error save_map(std::uint16_t handle);
  Error restore_map(std::uint16_t handle);

  // INT 67h: reads and writes the registers.
  void int67(Regs& r);

 private:
  struct Mapping {
    std::uint16_t handle;
    std::uint16_t logical;
  };
  using Frame = std::array<std::optional<Mapping>, kPhysicalPages>;
  std::uint32_t frame_address(int physical) const {
    return (std::uint32_t{kFrameSegment} << 4) + static_cast<std::uint32_t>(physical) * kPageBytes;
  }
  void unmap(int physical);
  void place(int physical, Mapping m);

  GuestMemory& memory_;
  std::uint16_t total_pages_;
  bool refuse_allocations_ = false;
  std::uint16_t next_handle_ = 1;
  std::map<std::uint16_t, std::vector<std::vector<std::uint8_t>>> handles_;
  std::map<std::uint16_t, Frame> saved_;
  Frame frame_{};
};

}  // namespace qvn::vpc::drivers
