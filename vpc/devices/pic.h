// The 8259A programmable interrupt controller (the master of a PC/AT; there
// is no slave).
//
// Each input IR0-IR7 is a wire that several chips may drive (COM1 and COM3
// share IRQ 4): a chip holds its IrqLine high while it wants service, and
// the input is high while any of its sources is. How the request register
// follows the inputs is ICW1's choice, as on the real chip:
//   edge-triggered (ICW1 bit 3 clear, what a PC BIOS programs): a rising
//     input latches the request, which stays until the CPU acknowledges it,
//     masked or not; an input that stays high asks again only after it has
//     fallen and risen, so a handler must serve every source on its line
//     before it ends the interrupt;
//   level-triggered (bit 3 set): the request is the input itself, so a line
//     still high after the end-of-interrupt interrupts again.
// The CPU takes the highest-priority unmasked request whose priority is above
// every interrupt in service (IRQ 0 highest, fixed priority); acknowledging
// moves it to the in-service register, where it stays until an
// end-of-interrupt command (unless ICW4 chose automatic EOI).
//
// There is no second 8259: connecting a chip to IRQ 8-15 is a wiring fault of
// the machine and throws std::out_of_range when the machine is built.
//
// Port 20h: ICW1 (bit 4 set), OCW2 (bits 4-3 = 00: EOI commands), OCW3
// (bits 4-3 = 01: register read select, poll); reads give the IRR or ISR as
// OCW3 selected. Port 21h: ICW2-ICW4 during initialisation, else the mask
// register (OCW1); reads give the mask.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "vpc/devices/device.h"

namespace qvn::vpc {

class Pic;

// One chip's connection to one input of the 8259. A default-made line is
// connected to nothing and does nothing.
class IrqLine {
 public:
  IrqLine() = default;
  void set(bool high);
  void raise() { set(true); }
  void lower() { set(false); }
  // A rising and a falling edge: a request for a chip that does not hold its line.
  void pulse() {
    raise();
    lower();
  }
  bool high() const { return high_; }
  int irq() const { return irq_; }

 private:
  friend class Pic;
  IrqLine(Pic* pic, int irq, std::uint32_t source) : pic_(pic), irq_(irq), source_(source) {}
  Pic* pic_ = nullptr;
  int irq_ = -1;
  std::uint32_t source_ = 0;
  bool high_ = false;
};

class Pic final : public Device {
 public:
  static constexpr std::uint16_t kCommandPort = 0x20;
  static constexpr std::uint16_t kDataPort = 0x21;

  static constexpr int kLines = 8;

  static constexpr std::uint8_t kIcw1 = 0x10;  // command port: start of initialisation
  static constexpr std::uint8_t kIcw1NeedIcw4 = 0x01;
  static constexpr std::uint8_t kIcw1Level = 0x08;   // level-triggered inputs
  static constexpr std::uint8_t kIcw1Single = 0x02;  // no ICW3
  static constexpr std::uint8_t kIcw4AutoEoi = 0x02;
  static constexpr std::uint8_t kOcw3 = 0x08;  // bits 4-3 = 01
  static constexpr std::uint8_t kOcw3ReadRegister = 0x02;
  static constexpr std::uint8_t kOcw3ReadIsr = 0x01;
  static constexpr std::uint8_t kOcw3Poll = 0x04;
  static constexpr std::uint8_t kEoiNonSpecific = 0x20;
  static constexpr std::uint8_t kEoiSpecific = 0x60;  // + level
  static constexpr std::uint8_t kEoiRotate = 0xA0;    // non-specific EOI with rotation

  // A PC BIOS's programming: edge-triggered, single, vectors 08h-0Fh, 8086 mode.
  void reset(std::uint8_t vector_base, std::uint8_t mask);

  // A new source on input irq (0-7); throws std::out_of_range for any other
  // number. At most 32 sources share one input.
  IrqLine connect(int irq);
  // The inputs as the sources drive them, one bit a line.
  std::uint8_t input_lines() const { return lines_; }

  // Called after a command or mask write that leaves a request the CPU could take.
  void set_on_pending(std::function<void()> f) { on_pending_ = std::move(f); }

  // The line the CPU would take now, if any.
  std::optional<int> pending() const;
  // Takes the pending request into service; returns its vector.
  std::uint8_t acknowledge();

  std::uint8_t request_register() const { return requests(); }
  std::uint8_t in_service_register() const { return isr_; }
  std::uint8_t mask_register() const { return imr_; }
  std::uint8_t vector_base() const { return vector_base_; }

  void attach(IoBus& bus) override { bus.attach(kCommandPort, 2, *this); }
  std::uint8_t read_port(std::uint16_t port) override;
  void write_port(std::uint16_t port, std::uint8_t value) override;

 private:
  friend class IrqLine;
  void drive(int irq, std::uint32_t source, bool high);
  std::uint8_t requests() const { return level_ ? lines_ : irr_; }

  enum class Init { kReady, kIcw2, kIcw3, kIcw4 };

  void end_of_interrupt(std::uint8_t command);
  void write_register(std::uint16_t port, std::uint8_t value);

  std::array<std::uint32_t, kLines> sources_high_{};  // per input, a bit for each source driving it high
  std::array<int, kLines> sources_{};
  std::uint8_t lines_ = 0;
  std::uint8_t irr_ = 0;  // latched edges (edge-triggered mode)
  bool level_ = false;
  std::uint8_t isr_ = 0;
  std::uint8_t imr_ = 0xFF;
  std::uint8_t vector_base_ = 0x08;
  bool auto_eoi_ = false;
  bool read_isr_ = false;
  bool poll_ = false;
  Init init_ = Init::kReady;
  bool single_ = true;
  bool need_icw4_ = false;
  std::function<void()> on_pending_;
};

}  // namespace qvn::vpc
