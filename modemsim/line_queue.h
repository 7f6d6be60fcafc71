// The modem's side of the wire toward the computer: bytes go out in order, one
// frame time apart, each arriving when its last bit is on the line. XOFF from
// the computer holds every byte whose frame has not started; a byte already
// on the wire still arrives. XON lets the held bytes go on.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace qvn::modemsim {

// Virtual time since any epoch the owner chooses; every time passed in is at
// or after the one passed before.
using Time = std::chrono::nanoseconds;
inline constexpr Time kNever = Time::max();

// One byte for the computer and the moment it has fully arrived.
struct Output {
  Time at;
  std::uint8_t byte;
  bool operator==(const Output&) const = default;
};

class LineQueue {
 public:
  explicit LineQueue(Time byte_time) : byte_time_(byte_time) {}

  // A byte the modem has ready at `ready` (non-decreasing).
  void push(Time ready, std::uint8_t byte) { pending_.push_back({ready, byte}); }
  void pause(Time at);   // XOFF from the computer
  void resume(Time at);  // XON from the computer
  bool paused() const { return paused_; }

  // The next byte that has arrived by `now`, if any.
  std::optional<Output> pop(Time now);
  // When the next byte arrives; kNever while nothing can go.
  Time next_due() const;
  bool empty() const { return pending_.empty() && started_.empty(); }

 private:
  struct Pending {
    Time ready;
    std::uint8_t byte;
  };
  // Starts the frames of pending bytes that begin before `limit` (or at it).
  void start_frames(Time limit, bool inclusive);
  Time start_of(const Pending& p) const { return p.ready > line_free_ ? p.ready : line_free_; }

  Time byte_time_;
  std::deque<Pending> pending_;
  std::deque<Output> started_;  // frames on the wire, with their arrival times
  Time line_free_{0};           // when the next frame may begin
  bool paused_ = false;
};

}  // namespace qvn::modemsim
