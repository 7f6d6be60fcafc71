#include "vpc/serial/byte_queue.h"

#include <algorithm>

namespace qvn::vpc::serial {

std::size_t ByteQueue::push(std::span<const std::uint8_t> bytes) {
  const std::size_t room = capacity_ - std::min(capacity_, bytes_.size());
  const std::size_t taken = std::min(room, bytes.size());
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
  const std::size_t dropped = bytes.size() - taken;
  if (dropped != 0) overrun_ = true;
  return dropped;
}

std::optional<std::uint8_t> ByteQueue::pop() {
  if (bytes_.empty()) return std::nullopt;
  const std::uint8_t b = bytes_.front();
  bytes_.pop_front();
  return b;
}

std::size_t ByteQueue::peek(std::span<std::uint8_t> out) const {
  const std::size_t n = std::min(out.size(), bytes_.size());
  std::copy_n(bytes_.begin(), n, out.begin());
  return n;
}

void ByteQueue::discard(std::size_t n) {
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes_.size())));
}

bool ByteQueue::take_overrun() {
  const bool was = overrun_;
  overrun_ = false;
  return was;
}

}  // namespace qvn::vpc::serial
