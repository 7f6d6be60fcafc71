// The 8253/8254 programmable interval timer, clocked at 1.193182 MHz.
//
// Channel 0 drives IRQ 0; with the BIOS's divisor 0 (65536) it ends a period
// about 18.2 times a second. Channel 2 feeds the speaker; its output shows in
// port 61h bit 5. Channel 1 (memory refresh) counts but drives nothing.
//
// Port 40h-42h: the channels' counters (load and read, in the access mode
// the control word chose). Port 43h: control word, bits 7-6 channel (3: the
// 8254's read-back command), bits 5-4 access (0 latch, 1 low byte, 2 high
// byte, 3 low then high), bits 3-1 mode, bit 0 BCD (not supported: binary).
#pragma once

#include <array>
#include <cstdint>

#include "vpc/core/virtual_clock.h"
#include "vpc/devices/device.h"
#include "vpc/devices/pic.h"

namespace qvn::vpc {

class Pit final : public Device {
 public:
  static constexpr std::uint16_t kChannel0Port = 0x40;
  static constexpr std::uint16_t kChannel2Port = 0x42;
  static constexpr std::uint16_t kControlPort = 0x43;
  static constexpr std::uint32_t kInputHz = 1'193'182;

  static constexpr std::uint8_t kAccessLatch = 0;
  static constexpr std::uint8_t kAccessLow = 1;
  static constexpr std::uint8_t kAccessHigh = 2;
  static constexpr std::uint8_t kAccessLowHigh = 3;

  // irq0: the line channel 0's output drives.
  explicit Pit(const VirtualClock& clock, IrqLine irq0 = {});

  // As a PC BIOS leaves it: channel 0 in mode 3 with divisor 0 (65536).
  void reset();

  // Counts the periods channel 0 ended up to now that were not counted yet.
  std::uint64_t take_periods(Cycles now);
  // When channel 0 next ends a period; kNever when it is stopped.
  Cycles next_event() const override;
  // Each period's end is an edge on IRQ 0; periods the machine ran past
  // together give one request, as the 8259 would latch them.
  void advance(Cycles now) override {
    if (take_periods(now) > 0) irq0_.pulse();
  }
  void attach(IoBus& bus) override { bus.attach(kChannel0Port, 4, *this); }

  // The divisor in force on a channel (1-65536).
  std::uint32_t divisor(int channel) const { return channels_[channel].divisor; }
  bool channel2_output() const;

  std::uint8_t read_port(std::uint16_t port) override;
  void write_port(std::uint16_t port, std::uint8_t value) override;

 private:
  struct Channel {
    std::uint32_t divisor = 65536;
    std::uint8_t mode = 3;
    std::uint8_t access = kAccessLowHigh;
    bool write_high_next = false;  // low/high access: the next byte written is the high one
    std::uint8_t pending_low = 0;
    bool read_high_next = false;
    bool latched = false;
    std::uint16_t latch = 0;
    bool running = true;
    Cycles start = 0;           // when the count was loaded
    std::uint64_t periods = 0;  // periods of channel 0 already reported
  };

  void load(Channel& c, std::uint32_t count);
  std::uint16_t current_count(const Channel& c) const;
  std::uint64_t input_clocks_since(const Channel& c, Cycles now) const;
  Cycles period_end(const Channel& c, std::uint64_t k) const;
  static bool periodic(const Channel& c) { return c.mode == 2 || c.mode == 3 || c.mode == 6 || c.mode == 7; }

  const VirtualClock& clock_;
  IrqLine irq0_;
  std::array<Channel, 3> channels_{};
};

}  // namespace qvn::vpc
