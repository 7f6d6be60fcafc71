#include "vpc/devices/pit.h"

namespace qvn::vpc {

namespace {
using Wide = unsigned __int128;
}

Pit::Pit(const VirtualClock& clock, IrqLine irq0) : clock_(clock), irq0_(irq0) {}

void Pit::reset() {
  for (Channel& c : channels_) {
    c = Channel{};
    c.start = clock_.now();
  }
  channels_[1].divisor = 18;  // the refresh timer of a PC
  channels_[2].running = false;
}

void Pit::load(Channel& c, std::uint32_t count) {
  c.divisor = count == 0 ? 65536 : count;
  c.start = clock_.now();
  c.periods = 0;
  c.running = true;
}

std::uint64_t Pit::input_clocks_since(const Channel& c, Cycles now) const {
  if (now <= c.start) return 0;
  return static_cast<std::uint64_t>(Wide{now - c.start} * kInputHz / kCyclesPerSecond);
}

Cycles Pit::period_end(const Channel& c, std::uint64_t k) const {
  return c.start + static_cast<Cycles>((Wide{k} * c.divisor * kCyclesPerSecond + kInputHz - 1) / kInputHz);
}

std::uint64_t Pit::take_periods(Cycles now) {
  Channel& c = channels_[0];
  if (!c.running || now < c.start) return 0;
  // Periods k with period_end(k) <= now.
  std::uint64_t k = static_cast<std::uint64_t>(Wide{now - c.start} * kInputHz / (Wide{c.divisor} * kCyclesPerSecond));
  while (period_end(c, k + 1) <= now) ++k;
  while (k > 0 && period_end(c, k) > now) --k;
  if (!periodic(c) && k > 1) k = 1;
  const std::uint64_t fired = k > c.periods ? k - c.periods : 0;
  c.periods = k > c.periods ? k : c.periods;
  return fired;
}

Cycles Pit::next_event() const {
  const Channel& c = channels_[0];
  if (!c.running) return kNever;
  if (!periodic(c) && c.periods >= 1) return kNever;
  return period_end(c, c.periods + 1);
}

std::uint16_t Pit::current_count(const Channel& c) const {
  const std::uint64_t e = input_clocks_since(c, clock_.now());
  if (!c.running) return static_cast<std::uint16_t>(c.divisor);
  if (c.mode == 3 || c.mode == 7) {
    // A square wave counts down by two, twice a period.
    const std::uint64_t half = c.divisor / 2 == 0 ? 1 : c.divisor / 2;
    return static_cast<std::uint16_t>(c.divisor - 2 * (e % half));
  }
  if (periodic(c)) return static_cast<std::uint16_t>(c.divisor - e % c.divisor);
  return static_cast<std::uint16_t>(c.divisor - e);  // one-shot: runs on past zero
}

bool Pit::channel2_output() const {
  const Channel& c = channels_[2];
  if (!c.running) return true;
  const std::uint64_t e = input_clocks_since(c, clock_.now());
  if (c.mode == 3 || c.mode == 7) return e % c.divisor < (c.divisor + 1) / 2;
  if (periodic(c)) return e % c.divisor != c.divisor - 1;
  return e >= c.divisor;
}

std::uint8_t Pit::read_port(std::uint16_t port) {
  if (port == kControlPort) return IoBus::kOpenBus;
  Channel& c = channels_[port - kChannel0Port];
  const std::uint16_t v = c.latched ? c.latch : current_count(c);
  std::uint8_t byte = 0;
  switch (c.access) {
    case kAccessLow:
      byte = static_cast<std::uint8_t>(v);
      c.latched = false;
      break;
    case kAccessHigh:
      byte = static_cast<std::uint8_t>(v >> 8);
      c.latched = false;
      break;
    default:
      if (!c.read_high_next) {
        byte = static_cast<std::uint8_t>(v);
        if (!c.latched) {
          c.latch = v;  // the high byte read next belongs to the same count
          c.latched = true;
        }
        c.read_high_next = true;
      } else {
        byte = static_cast<std::uint8_t>(v >> 8);
        c.read_high_next = false;
        c.latched = false;
      }
  }
  return byte;
}

void Pit::write_port(std::uint16_t port, std::uint8_t value) {
  if (port == kControlPort) {
    const int channel = value >> 6;
    if (channel == 3) {
      // Read-back: bit 5 clear latches the counts of the channels in bits 1-3.
      if ((value & 0x20) == 0)
        for (int i = 0; i < 3; ++i)
          if ((value & (2 << i)) != 0 && !channels_[i].latched) {
            channels_[i].latch = current_count(channels_[i]);
            channels_[i].latched = true;
            channels_[i].read_high_next = false;
          }
      return;
    }
    Channel& c = channels_[channel];
    const std::uint8_t access = (value >> 4) & 3;
    if (access == kAccessLatch) {
      if (!c.latched) {
        c.latch = current_count(c);
        c.latched = true;
        c.read_high_next = false;
      }
      return;
    }
    c.access = access;
    c.mode = (value >> 1) & 7;
    c.write_high_next = false;
    c.read_high_next = false;
    c.latched = false;
    c.running = false;  // a new mode waits for its count
    return;
  }
  Channel& c = channels_[port - kChannel0Port];
  switch (c.access) {
    case kAccessLow:
      load(c, value);
      break;
    case kAccessHigh:
      load(c, std::uint32_t{value} << 8);
      break;
    default:
      if (!c.write_high_next) {
        c.pending_low = value;
        c.write_high_next = true;
      } else {
        c.write_high_next = false;
        load(c, c.pending_low | (std::uint32_t{value} << 8));
      }
  }
}

}  // namespace qvn::vpc
