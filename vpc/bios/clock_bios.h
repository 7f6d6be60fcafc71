// The BIOS clock: the tick count of the timer interrupt since midnight
// (0040:006Ch, with the midnight flag at 0070h) and the real-time clock
// services of INT 1Ah, which read the virtual clock.
#pragma once

#include <cstdint>
#include <functional>

#include "vpc/core/date_time.h"
#include "vpc/core/guest_memory.h"
#include "vpc/core/regs.h"

namespace qvn::vpc::bios {

class ClockBios {
 public:
  // Ticks in a day at 1193182 / 65536 Hz.
  static constexpr std::uint32_t kTicksPerDay = 0x1800B0;

  ClockBios(GuestMemory& memory, std::function<DateTime()> now) : memory_(memory), now_(std::move(now)) {}

  // Sets the tick count from the time of day.
  void reset(const DateTime& now);
  // INT 08h: one timer tick.
  void tick();
  std::uint32_t ticks() const;

  // INT 1Ah.
  void int1a(Regs& r);

 private:
  GuestMemory& memory_;
  std::function<DateTime()> now_;
};

}  // namespace qvn::vpc::bios
