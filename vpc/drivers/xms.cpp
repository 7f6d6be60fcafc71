#include "vpc/drivers/xms.h"

#include <cstring>

namespace qvn::vpc::drivers {

std::uint16_t Xms::free_kb() const {
  std::size_t used = 0;
  for (const auto& [h, block] : blocks_) used += block.size() / 1024;
  return static_cast<std::uint16_t>(total_kb_ - used);
}

Xms::Error Xms::allocate(std::uint16_t kb, std::uint16_t& handle) {
  if (refuse_allocations_ || kb > free_kb()) return kAllAllocated;
  if (blocks_.size() >= 32) return kNoHandles;
  while (blocks_.count(next_handle_) || next_handle_ == 0) ++next_handle_;
  handle = next_handle_++;
  blocks_[handle].assign(std::size_t{kb} * 1024, 0);
  return kOk;
}

Xms::Error Xms::free(std::uint16_t handle) { return blocks_.erase(handle) ? kOk : kInvalidHandle; }

Xms::Error Xms::move(std::uint32_t s) {
  const std::uint32_t length = memory_.read32(s);
  const std::uint16_t source_handle = memory_.read16(s + 4);
  const std::uint32_t source_offset = memory_.read32(s + 6);
  const std::uint16_t dest_handle = memory_.read16(s + 10);
  const std::uint32_t dest_offset = memory_.read32(s + 12);
  if (length & 1) return kInvalidLength;
  // A side is an extended memory block, or conventional memory (handle 0) at
  // a real-mode far address. Conventional memory ends at 1 MiB: a move that
  // would run past it (from FFFF:0000, say) is refused, as HIMEM refuses it,
  // instead of going on over the interrupt vectors at 0.
  auto locate = [&](std::uint16_t handle, std::uint32_t offset, std::uint8_t*& host, Error bad_handle,
                    Error bad_offset) -> Error {
    if (handle == 0) {
      const std::uint32_t guest = ((offset >> 16) << 4) + (offset & 0xFFFF);
      if (std::uint64_t{guest} + length > kGuestMemorySize) return bad_offset;
      host = memory_.data() + guest;
      return kOk;
    }
    auto b = blocks_.find(handle);
    if (b == blocks_.end()) return bad_handle;
    if (std::uint64_t{offset} + length > b->second.size()) return bad_offset;
    host = b->second.data() + offset;
    return kOk;
  };
  std::uint8_t* from = nullptr;
  std::uint8_t* to = nullptr;
  if (Error e = locate(source_handle, source_offset, from, kInvalidSourceHandle, kInvalidSourceOffset)) return e;
  if (Error e = locate(dest_handle, dest_offset, to, kInvalidDestHandle, kInvalidDestOffset)) return e;
  if (length == 0) return kOk;
  // Overlapping blocks move as if through a buffer.
  std::memmove(to, from, length);
  if (dest_handle == 0) memory_.mark_written(static_cast<std::uint32_t>(to - memory_.data()), length);
  return kOk;
}

void Xms::call(Regs& r) {
  Error e = kOk;
  switch (r.ah()) {
    case 0x00:
      r.set_ax(0x0200);
      r.set_bx(0x0100);
      r.set_dx(0);
      return;
    case 0x08:
      r.set_ax(free_kb());
      r.set_dx(free_kb());
      r.set_bl(0);
      return;
    case 0x09: {
      std::uint16_t handle = 0;
      e = allocate(r.dx(), handle);
      if (e == kOk) r.set_dx(handle);
      break;
    }
    case 0x0A:
      e = free(r.dx());
      break;
    case 0x0B:
      e = move((std::uint32_t{r.ds} << 4) + r.si());
      break;
    default:
      e = kNotImplemented;
      break;
  }
  r.set_ax(e == kOk ? 1 : 0);
  if (e != kOk) r.set_bl(e);
}

}  // namespace qvn::vpc::drivers
