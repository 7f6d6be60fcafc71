#include "vpc/dos/memory_chain.h"

#include <algorithm>

namespace qvn::vpc::dos {

void MemoryChain::write(std::uint16_t mcb, char t, std::uint16_t own, std::uint16_t sz) {
  memory_.write8(at(mcb), static_cast<std::uint8_t>(t));
  memory_.write16(at(mcb) + 1, own);
  memory_.write16(at(mcb) + 3, sz);
}

void MemoryChain::reset() {
  memory_.fill(at(first_), 16, 0);
  write(first_, 'Z', kFree, static_cast<std::uint16_t>(end_ - first_ - 1));
}

Result<std::vector<MemoryChain::Block>> MemoryChain::blocks() const {
  std::vector<Block> out;
  std::uint32_t mcb = first_;
  while (true) {
    if (mcb >= end_) return DosError::kArenaTrashed;
    const auto m = static_cast<std::uint16_t>(mcb);
    const char t = type(m);
    if (t != 'M' && t != 'Z') return DosError::kArenaTrashed;
    out.push_back({m, t, owner(m), size(m)});
    const std::uint32_t next = mcb + 1 + size(m);
    if (t == 'Z') {
      if (next > end_) return DosError::kArenaTrashed;
      return out;
    }
    mcb = next;
  }
}

bool MemoryChain::in_chain(std::uint16_t mcb) const {
  auto list = blocks();
  if (!list.ok()) return false;
  return std::any_of(list.value.begin(), list.value.end(), [&](const Block& b) { return b.mcb == mcb; });
}

void MemoryChain::absorb_following(std::uint16_t mcb) {
  while (type(mcb) == 'M') {
    const auto next = static_cast<std::uint16_t>(mcb + 1 + size(mcb));
    if (next >= end_ || owner(next) != kFree || (type(next) != 'M' && type(next) != 'Z')) return;
    const char t = type(next);
    write(mcb, t, owner(mcb), static_cast<std::uint16_t>(size(mcb) + 1 + size(next)));
  }
}

void MemoryChain::split(std::uint16_t mcb, std::uint16_t paragraphs) {
  const std::uint16_t total = size(mcb);
  if (paragraphs >= total) return;
  const char t = type(mcb);
  const auto rest = static_cast<std::uint16_t>(mcb + 1 + paragraphs);
  memory_.fill(at(rest), 16, 0);
  write(rest, t, kFree, static_cast<std::uint16_t>(total - paragraphs - 1));
  write(mcb, 'M', owner(mcb), paragraphs);
}

void MemoryChain::coalesce() {
  if (!blocks().ok()) return;
  // One walk down the chain, as DOS joins free neighbours while it looks for
  // a block: the cost stays linear in the number of blocks.
  std::uint16_t mcb = first_;
  for (;;) {
    if (owner(mcb) == kFree) absorb_following(mcb);
    if (type(mcb) == 'Z') return;
    mcb = static_cast<std::uint16_t>(mcb + 1 + size(mcb));
  }
}

std::uint16_t MemoryChain::largest_free() {
  coalesce();
  auto list = blocks();
  std::uint16_t best = 0;
  if (!list.ok()) return 0;
  for (const Block& b : list.value)
    if (b.owner == kFree) best = std::max(best, b.paragraphs);
  return best;
}

Result<std::uint16_t> MemoryChain::allocate(std::uint16_t paragraphs, std::uint16_t own, std::uint16_t& largest) {
  largest = 0;
  coalesce();
  auto list = blocks();
  if (!list.ok()) return DosError::kArenaTrashed;
  const Block* chosen = nullptr;
  for (const Block& b : list.value) {
    if (b.owner != kFree) continue;
    largest = std::max(largest, b.paragraphs);
    if (b.paragraphs < paragraphs) continue;
    if (strategy_ == FitStrategy::kFirst && chosen == nullptr) chosen = &b;
    if (strategy_ == FitStrategy::kBest && (chosen == nullptr || b.paragraphs < chosen->paragraphs)) chosen = &b;
    if (strategy_ == FitStrategy::kLast) chosen = &b;
  }
  if (chosen == nullptr) return DosError::kNotEnoughMemory;
  std::uint16_t mcb = chosen->mcb;
  if (strategy_ == FitStrategy::kLast && chosen->paragraphs > paragraphs) {
    // Last fit takes the top of the block and leaves the bottom free.
    const auto keep = static_cast<std::uint16_t>(chosen->paragraphs - paragraphs - 1);
    split(mcb, keep);
    mcb = static_cast<std::uint16_t>(mcb + 1 + keep);
  } else {
    split(mcb, paragraphs);
  }
  write(mcb, type(mcb), own, size(mcb));
  memory_.fill(at(mcb) + 8, 8, 0);
  return static_cast<std::uint16_t>(mcb + 1);
}

Status MemoryChain::free(std::uint16_t segment) {
  if (!blocks().ok()) return DosError::kArenaTrashed;
  const auto mcb = static_cast<std::uint16_t>(segment - 1);
  if (segment == 0 || !in_chain(mcb)) return DosError::kInvalidBlock;
  write(mcb, type(mcb), kFree, size(mcb));
  return ok();
}

Status MemoryChain::resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest) {
  largest = 0;
  if (!blocks().ok()) return DosError::kArenaTrashed;
  const auto mcb = static_cast<std::uint16_t>(segment - 1);
  if (segment == 0 || !in_chain(mcb)) return DosError::kInvalidBlock;
  const std::uint16_t before = size(mcb);
  absorb_following(mcb);
  largest = size(mcb);
  if (paragraphs > size(mcb)) {
    split(mcb, before);  // back as it was; the free space stays one block behind it
    return DosError::kNotEnoughMemory;
  }
  split(mcb, paragraphs);
  return ok();
}

void MemoryChain::free_owned_by(std::uint16_t own) {
  auto list = blocks();
  if (!list.ok()) return;
  for (const Block& b : list.value)
    if (b.owner == own) write(b.mcb, b.type, kFree, b.paragraphs);
  coalesce();
}

void MemoryChain::set_owner(std::uint16_t segment, std::uint16_t own) {
  const auto mcb = static_cast<std::uint16_t>(segment - 1);
  write(mcb, type(mcb), own, size(mcb));
}

void MemoryChain::set_name(std::uint16_t segment, const std::string& name) {
  const std::uint32_t a = at(static_cast<std::uint16_t>(segment - 1)) + 8;
  memory_.fill(a, 8, 0);
  for (std::size_t i = 0; i < name.size() && i < 8; ++i)
    memory_.write8(a + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(name[i]));
}

std::string MemoryChain::name(std::uint16_t segment) const {
  const std::uint32_t a = at(static_cast<std::uint16_t>(segment - 1)) + 8;
  std::string s;
  for (std::uint32_t i = 0; i < 8; ++i) {
    const std::uint8_t c = memory_.read8(a + i);
    if (c == 0) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

std::uint16_t MemoryChain::paragraphs(std::uint16_t segment) const {
  return size(static_cast<std::uint16_t>(segment - 1));
}

}  // namespace qvn::vpc::dos
