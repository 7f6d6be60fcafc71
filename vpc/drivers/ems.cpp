/*
 * Serves INT 67h by copying 16 KiB pages between host vectors, kept per handle, and the page frame
 * in guest memory. While a page is mapped the guest's copy is the current one, so it is written
 * back when its slot is unmapped. Both map and restore_map load pages through place, which does
 * that write-back first. Saved contexts hold mappings, not page contents.
 */
#include "vpc/drivers/ems.h"

#include <cstring>
#include <span>

namespace qvn::vpc::drivers {

namespace {
// The name starts at offset 0Ah, where programs look for it in the segment of the INT 67h vector.
constexpr std::uint8_t kHeader[] = {
    0xFF, 0xFF, 0xFF, 0xFF,  // next driver: none
    0x00, 0xC0,              // attribute: character device, IOCTL
    0x00, 0x00, 0x00, 0x00,  // strategy and interrupt entries (not called)
    'E',  'M',  'M',  'X',  'X', 'X', 'X', '0',
};
}  // namespace

void Ems::install(std::uint16_t rom_entry) {
  const std::uint32_t base = std::uint32_t{kHeaderSegment} << 4;
  memory_.write(base, std::span(kHeader));
  // A far jump to F000:rom_entry, low byte first: entry 1234h gives EA 34 12 00 F0. The vector
  // points here and not into the ROM so that its segment is the header's.
  const std::uint8_t jump[] = {0xEA, static_cast<std::uint8_t>(rom_entry), static_cast<std::uint8_t>(rom_entry >> 8),
                               0x00, 0xF0};
  memory_.write(base + kEntryOffset, std::span(jump));
  memory_.set_vector(0x67, kHeaderSegment, kEntryOffset);
}

// The subtraction cannot go below zero, because allocate refuses requests larger than what is
// free.
std::uint16_t Ems::free_pages() const {
  std::size_t used = 0;
  for (const auto& [h, pages] : handles_) used += pages.size();
  return static_cast<std::uint16_t>(total_pages_ - used);
}

Ems::Error Ems::allocate(std::uint16_t pages, std::uint16_t& handle) {
  if (pages == 0) return kZeroPages;
  if (pages > total_pages_) return kTooFewTotalPages;
  if (refuse_allocations_ || pages > free_pages()) return kTooFewFreePages;
  // This limit also guarantees that the search below finds an unused nonzero number.
  if (handles_.size() >= 254) return kNoHandles;
  while (handles_.count(next_handle_) || next_handle_ == 0) ++next_handle_;
  handle = next_handle_++;
  handles_[handle].assign(pages, std::vector<std::uint8_t>(kPageBytes, 0));
  return kOk;
}

// Copies the guest's bytes back to the host page, then empties the slot; the frame memory itself
// keeps its old bytes.
void Ems::unmap(int physical) {
  auto& slot = frame_[static_cast<std::size_t>(physical)];
  if (!slot) return;
  auto h = handles_.find(slot->handle);
  if (h != handles_.end() && slot->logical < h->second.size())
    memory_.read(frame_address(physical), std::span(h->second[slot->logical]));
  slot.reset();
}

// The caller must have checked handle and logical page: at throws for an unknown handle, and the
// page index is unchecked.
void Ems::place(int physical, Mapping m) {
  unmap(physical);
  memory_.write(frame_address(physical), std::span(handles_.at(m.handle)[m.logical]));
  frame_[static_cast<std::size_t>(physical)] = m;
}

Ems::Error Ems::map(std::uint8_t physical, std::uint16_t logical, std::uint16_t handle) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) return kInvalidHandle;
  if (physical >= kPhysicalPages) return kPhysicalPageOutOfRange;
  // Logical page FFFFh means unmap, but the handle must still be valid.
  if (logical == 0xFFFF) {
    unmap(physical);
    return kOk;
  }
  if (logical >= h->second.size()) return kLogicalPageOutOfRange;
  // The same page in another physical page first goes back to the host.
  for (int p = 0; p < kPhysicalPages; ++p)
    if (p != physical && frame_[static_cast<std::size_t>(p)] && frame_[static_cast<std::size_t>(p)]->handle == handle &&
        frame_[static_cast<std::size_t>(p)]->logical == logical)
      unmap(p);
  place(physical, Mapping{handle, logical});
  return kOk;
}

Ems::Error Ems::deallocate(std::uint16_t handle) {
  if (!handles_.count(handle)) return kInvalidHandle;
  if (saved_.count(handle)) return kMapContextError;
  // The pages are about to be discarded, so the slots are cleared without a write-back.
  for (auto& slot : frame_)
    if (slot && slot->handle == handle) slot.reset();
  handles_.erase(handle);
  return kOk;
}

Ems::Error Ems::save_map(std::uint16_t handle) {
  if (!handles_.count(handle)) return kInvalidHandle;
  if (saved_.count(handle)) return kContextAlreadySaved;
  saved_[handle] = frame_;
  return kOk;
}

Ems::Error Ems::restore_map(std::uint16_t handle) {
  if (!handles_.count(handle)) return kInvalidHandle;
  auto s = saved_.find(handle);
  if (s == saved_.end()) return kNoSavedContext;
  // Copied because the erase destroys the saved entry; a context can be restored once.
  const Frame wanted = s->second;
  saved_.erase(s);
  // All slots are emptied before any is filled. If a page now in slot 1 belongs in slot 0, filling
  // slot 0 first would load a stale host copy.
  for (int p = 0; p < kPhysicalPages; ++p) unmap(p);
  for (int p = 0; p < kPhysicalPages; ++p) {
    const auto& m = wanted[static_cast<std::size_t>(p)];
    // The context may name pages of another handle released since the save; those slots stay
    // empty.
    if (m && handles_.count(m->handle) && m->logical < handles_[m->handle].size()) place(p, *m);
  }
  return kOk;
}

void Ems::int67(Regs& r) {
  Error e = kOk;
  switch (r.ah()) {
    case 0x40:
      break;
    case 0x41:
      r.set_bx(kFrameSegment);
      break;
    case 0x42:
      r.set_bx(free_pages());
      r.set_dx(total_pages_);
      break;
    case 0x43: {
      std::uint16_t handle = 0;
      e = allocate(r.bx(), handle);
      if (e == kOk) r.set_dx(handle);
      break;
    }
    case 0x44:
      e = map(r.al(), r.bx(), r.dx());
      break;
    case 0x45:
      e = deallocate(r.dx());
      break;
    case 0x46:
      r.set_al(0x40);
      break;
    case 0x47:
      e = save_map(r.dx());
      break;
    case 0x48:
      e = restore_map(r.dx());
      break;
    default:
      e = kUndefinedFunction;
      break;
  }
  // AH brings the function number in and takes the status out.
  r.set_ah(e);
}

}  // namespace qvn::vpc::drivers
