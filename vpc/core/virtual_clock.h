// The machine's clock.
//
// Virtual time is counted in cycles of the instruction clock: one cycle is the
// time one instruction takes at kCyclesPerSecond. In deterministic mode the
// clock is the number of instructions executed plus the time skipped while the
// CPU waited halted, so a run is reproducible and waiting costs no real time.
// In real-time mode it follows the host's monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace qvn::vpc {

enum class ClockMode { kDeterministic, kRealTime };

using Cycles = std::uint64_t;
inline constexpr Cycles kCyclesPerSecond = 4'000'000;
inline constexpr Cycles kNever = ~Cycles{0};

class VirtualClock {
 public:
  using HostTime = std::chrono::steady_clock::time_point;

  // instructions: the CPU's count of executed instructions, exact at any moment.
  VirtualClock(ClockMode mode, std::function<std::uint64_t()> instructions)
      : mode_(mode), instructions_(std::move(instructions)), host_start_(std::chrono::steady_clock::now()) {}

  ClockMode mode() const { return mode_; }

  Cycles now() const {
    if (mode_ == ClockMode::kDeterministic) return instructions_() + skipped_;
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - host_start_);
    return static_cast<Cycles>(ns.count()) * kCyclesPerSecond / 1'000'000'000;
  }

  // Deterministic mode: lets virtual time jump forward to t (the CPU is halted).
  void skip_to(Cycles t) {
    const Cycles n = now();
    if (mode_ == ClockMode::kDeterministic && t > n) skipped_ += t - n;
  }

  // Real-time mode: the host moment at which virtual time reaches t.
  HostTime host_time(Cycles t) const {
    // Beyond a century there is nothing to wait for.
    if (t == kNever || t / kCyclesPerSecond > 100ull * 365 * 24 * 3600) return HostTime::max();
    return host_start_ +
           std::chrono::nanoseconds(static_cast<std::int64_t>(t / kCyclesPerSecond * 1'000'000'000 +
                                                              t % kCyclesPerSecond * 1'000'000'000 / kCyclesPerSecond));
  }

  static double seconds(Cycles t) { return static_cast<double>(t) / static_cast<double>(kCyclesPerSecond); }

 private:
  ClockMode mode_;
  std::function<std::uint64_t()> instructions_;
  HostTime host_start_;
  Cycles skipped_ = 0;
};

}  // namespace qvn::vpc
