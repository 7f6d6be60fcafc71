// The keyboard interface: the keyboard's scan codes (set 1) come in one byte
// at a time through port 60h, IRQ 1 held high while one waits there; port 61h is the system
// control port of the PC (speaker gate and data, and bit 7, which a BIOS
// pulses high to acknowledge a code as on the PC/XT); port 64h the AT
// controller's status.
//
// A code stays in the output buffer until the CPU reads port 60h or
// acknowledges through port 61h. The next code of the keyboard moves in no
// sooner than one byte's transfer time later (a keyboard clocks its 11-bit
// frames at 10-16.7 kHz, about a millisecond a byte), so an interrupt handler
// that reads port 60h and then chains to the BIOS, which reads it again,
// sees the same code both times.
#pragma once

#include <cstdint>
#include <deque>

#include "vpc/core/virtual_clock.h"
#include "vpc/devices/device.h"
#include "vpc/devices/pic.h"
#include "vpc/devices/pit.h"

namespace qvn::vpc {

class KeyboardController final : public Device {
 public:
  static constexpr std::uint16_t kDataPort = 0x60;
  static constexpr std::uint16_t kControlPort = 0x61;
  static constexpr std::uint16_t kStatusPort = 0x64;

  static constexpr std::uint8_t kControlSpeakerGate = 0x01;  // timer 2 gate
  static constexpr std::uint8_t kControlSpeakerData = 0x02;
  static constexpr std::uint8_t kControlRefresh = 0x10;  // toggles on every read
  static constexpr std::uint8_t kControlTimer2Out = 0x20;
  static constexpr std::uint8_t kControlAcknowledge = 0x80;

  static constexpr std::uint8_t kStatusOutputFull = 0x01;
  static constexpr std::uint8_t kStatusSystem = 0x04;
  static constexpr std::uint8_t kStatusUnlocked = 0x10;

  static constexpr std::uint8_t kAck = 0xFA;  // the keyboard's answer to a command byte

  // The time the keyboard takes to send one byte.
  static constexpr Cycles kByteTime = kCyclesPerSecond / 1000;

  // irq1: held high while a code waits in the output buffer.
  KeyboardController(const VirtualClock& clock, const Pit& pit, IrqLine irq1 = {})
      : clock_(clock), pit_(pit), irq1_(irq1) {}

  void reset();

  // A code from the keyboard.
  void enqueue(std::uint8_t code) { queue_.push_back(code); }
  // Moves the next code into an empty output buffer once its transfer time
  // has passed (and raises IRQ 1); true when it did.
  bool service();
  // A code can move into the output buffer now.
  bool ready() const { return next_event() <= clock_.now(); }
  // When the next code can move into the output buffer; kNever while the
  // buffer is full or nothing is queued.
  Cycles next_event() const override;
  void advance(Cycles) override { service(); }
  void attach(IoBus& bus) override;
  // No code waits anywhere in the controller.
  bool idle() const { return !output_full_ && queue_.empty(); }
  bool output_full() const { return output_full_; }

  std::uint8_t read_port(std::uint16_t port) override;
  void write_port(std::uint16_t port, std::uint8_t value) override;

 private:
  void empty_output();

  const VirtualClock& clock_;
  const Pit& pit_;
  IrqLine irq1_;
  std::deque<std::uint8_t> queue_;
  std::uint8_t output_ = 0;
  bool output_full_ = false;
  Cycles next_send_ = 0;  // the earliest moment the next code can move in
  std::uint8_t control_ = 0;
  bool refresh_ = false;
};

}  // namespace qvn::vpc
