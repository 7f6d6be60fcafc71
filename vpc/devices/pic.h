// The 8259A programmable interrupt controller (the master of a PC/AT; there
// is no slave).
//
// Requests are edge-triggered: raise() latches the line's request bit, which
// stays until the CPU acknowledges it, masked or not. The CPU takes the
// highest-priority unmasked request whose priority is above every interrupt
// in service (IRQ 0 highest, fixed priority); acknowledging moves it from
// the request register to the in-service register, where it stays until an
// end-of-interrupt command (unless ICW4 chose automatic EOI).
//
// Port 20h: ICW1 (bit 4 set), OCW2 (bits 4-3 = 00: EOI commands), OCW3
// (bits 4-3 = 01: register read select, poll); reads give the IRR or ISR as
// OCW3 selected. Port 21h: ICW2-ICW4 during initialisation, else the mask
// register (OCW1); reads give the mask.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "vpc/devices/io_bus.h"

namespace qvn::vpc {

class Pic final : public PortDevice {
 public:
  static constexpr std::uint16_t kCommandPort = 0x20;
  static constexpr std::uint16_t kDataPort = 0x21;

  static constexpr std::uint8_t kIcw1 = 0x10;         // command port: start of initialisation
  static constexpr std::uint8_t kIcw1NeedIcw4 = 0x01;
  static constexpr std::uint8_t kIcw1Single = 0x02;   // no ICW3
  static constexpr std::uint8_t kIcw4AutoEoi = 0x02;
  static constexpr std::uint8_t kOcw3 = 0x08;         // bits 4-3 = 01
  static constexpr std::uint8_t kOcw3ReadRegister = 0x02;
  static constexpr std::uint8_t kOcw3ReadIsr = 0x01;
  static constexpr std::uint8_t kOcw3Poll = 0x04;
  static constexpr std::uint8_t kEoiNonSpecific = 0x20;
  static constexpr std::uint8_t kEoiSpecific = 0x60;  // + level
  static constexpr std::uint8_t kEoiRotate = 0xA0;    // non-specific EOI with rotation

  // A PC BIOS's programming: edge-triggered, single, vectors 08h-0Fh, 8086 mode.
  void reset(std::uint8_t vector_base, std::uint8_t mask);

  void raise(int line);

  // Called after a command or mask write that leaves a request the CPU could take.
  void set_on_pending(std::function<void()> f) { on_pending_ = std::move(f); }

  // The line the CPU would take now, if any.
  std::optional<int> pending() const;
  // Takes the pending request into service; returns its vector.
  std::uint8_t acknowledge();

  std::uint8_t request_register() const { return irr_; }
  std::uint8_t in_service_register() const { return isr_; }
  std::uint8_t mask_register() const { return imr_; }
  std::uint8_t vector_base() const { return vector_base_; }

  std::uint8_t read_port(std::uint16_t port) override;
  void write_port(std::uint16_t port, std::uint8_t value) override;

 private:
  enum class Init { kReady, kIcw2, kIcw3, kIcw4 };

  void end_of_interrupt(std::uint8_t command);
  void write_register(std::uint16_t port, std::uint8_t value);

  std::uint8_t irr_ = 0;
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
