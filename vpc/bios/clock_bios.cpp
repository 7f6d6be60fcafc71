#include "vpc/bios/clock_bios.h"

#include "vpc/bios/bios_data_area.h"
#include "vpc/bios/caller_flags.h"

namespace qvn::vpc::bios {

namespace {
std::uint8_t bcd(int v) { return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }
}  // namespace

void ClockBios::reset(const DateTime& now) {
  const std::uint64_t ticks = std::uint64_t{hundredths_of_day(now)} * 1'193'182 / (65'536ull * 100);
  memory_.write32(bda::at(bda::kTicks), static_cast<std::uint32_t>(ticks % kTicksPerDay));
  memory_.write8(bda::at(bda::kMidnight), 0);
}

std::uint32_t ClockBios::ticks() const { return memory_.read32(bda::at(bda::kTicks)); }

void ClockBios::tick() {
  std::uint32_t t = ticks() + 1;
  if (t >= kTicksPerDay) {
    t = 0;
    memory_.write8(bda::at(bda::kMidnight), 1);
  }
  memory_.write32(bda::at(bda::kTicks), t);
}

void ClockBios::int1a(Regs& r) {
  bool failed = false;
  switch (r.ah()) {
    case 0x00: {
      const std::uint32_t t = ticks();
      r.set_cx(static_cast<std::uint16_t>(t >> 16));
      r.set_dx(static_cast<std::uint16_t>(t));
      r.set_al(memory_.read8(bda::at(bda::kMidnight)));
      memory_.write8(bda::at(bda::kMidnight), 0);
      break;
    }
    case 0x01:
      memory_.write32(bda::at(bda::kTicks), (std::uint32_t{r.cx()} << 16 | r.dx()) % kTicksPerDay);
      memory_.write8(bda::at(bda::kMidnight), 0);
      break;
    case 0x02: {
      const DateTime t = now_();
      r.set_ch(bcd(t.hour));
      r.set_cl(bcd(t.minute));
      r.set_dh(bcd(t.second));
      r.set_dl(0);  // no daylight saving
      break;
    }
    case 0x04: {
      const DateTime t = now_();
      r.set_ch(bcd(t.year / 100));
      r.set_cl(bcd(t.year % 100));
      r.set_dh(bcd(t.month));
      r.set_dl(bcd(t.day));
      break;
    }
    default:
      // Setting the clock chip (03h, 05h) and its alarm: the virtual clock cannot be set.
      failed = true;
      break;
  }
  set_caller_flag(memory_, r, Regs::kCarry, failed);
}

}  // namespace qvn::vpc::bios
