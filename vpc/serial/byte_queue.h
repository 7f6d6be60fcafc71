// The bounded queue of bytes between a line's own thread and the machine's,
// one for each direction. A real line holds only so much: a byte that finds
// the queue full is dropped, as a UART overruns or a line driver's buffer
// overflows, and the loss is remembered until the reader takes the news. So
// no peer, however fast it sends or slowly it reads, makes the virtual PC
// grow or wait. Not thread-safe: its line guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

namespace qvn::vpc::serial {

class ByteQueue {
 public:
  // What each direction of a line holds, as a host's serial driver buffers.
  static constexpr std::size_t kDefaultCapacity = 4096;

  explicit ByteQueue(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // Queues what fits; returns how many bytes were dropped.
  std::size_t push(std::span<const std::uint8_t> bytes);
  // Returns false when the byte was dropped.
  bool push(std::uint8_t byte) { return push(std::span(&byte, 1)) == 0; }

  std::optional<std::uint8_t> pop();
  // Copies the oldest bytes into out without taking them; returns how many.
  std::size_t peek(std::span<std::uint8_t> out) const;
  // Takes the n oldest bytes.
  void discard(std::size_t n);
  void clear() { bytes_.clear(); }

  bool empty() const { return bytes_.empty(); }
  std::size_t size() const { return bytes_.size(); }
  std::size_t capacity() const { return capacity_; }

  // Bytes were dropped since the last call.
  bool take_overrun();

 private:
  std::size_t capacity_;
  std::deque<std::uint8_t> bytes_;
  bool overrun_ = false;
};

}  // namespace qvn::vpc::serial
