#include "vpc/devices/pic.h"

#include <bit>
#include <stdexcept>
#include <string>

namespace qvn::vpc {

void IrqLine::set(bool high) {
  if (pic_ == nullptr || high == high_) return;
  high_ = high;
  pic_->drive(irq_, source_, high);
}

IrqLine Pic::connect(int irq) {
  if (irq < 0 || irq >= kLines)
    throw std::out_of_range(
        "IRQ " + std::to_string(irq) +
        (irq >= 8 && irq < 16 ? " needs the second 8259, which this PC does not have" : " is not an interrupt line"));
  if (sources_[irq] == 32) throw std::out_of_range("too many sources on IRQ " + std::to_string(irq));
  return IrqLine(this, irq, std::uint32_t{1} << sources_[irq]++);
}

void Pic::drive(int irq, std::uint32_t source, bool high) {
  const auto bit = static_cast<std::uint8_t>(1u << irq);
  const bool was_high = (lines_ & bit) != 0;
  if (high)
    sources_high_[irq] |= source;
  else
    sources_high_[irq] &= ~source;
  const bool is_high = sources_high_[irq] != 0;
  if (is_high)
    lines_ |= bit;
  else
    lines_ &= static_cast<std::uint8_t>(~bit);
  if (!was_high && is_high) {
    irr_ |= bit;
    if (on_pending_ && pending()) on_pending_();
  }
}

void Pic::reset(std::uint8_t vector_base, std::uint8_t mask) {
  irr_ = 0;
  level_ = false;
  isr_ = 0;
  imr_ = mask;
  vector_base_ = static_cast<std::uint8_t>(vector_base & 0xF8);
  auto_eoi_ = false;
  read_isr_ = false;
  poll_ = false;
  init_ = Init::kReady;
}

std::optional<int> Pic::pending() const {
  if (init_ != Init::kReady) return std::nullopt;
  const std::uint8_t wanted = requests() & static_cast<std::uint8_t>(~imr_);
  if (wanted == 0) return std::nullopt;
  const int line = std::countr_zero(wanted);
  // Fixed priority: an interrupt in service holds off itself and every lower one.
  if (isr_ != 0 && std::countr_zero(isr_) <= line) return std::nullopt;
  return line;
}

std::uint8_t Pic::acknowledge() {
  const std::optional<int> line = pending();
  // Without a request the 8259 answers with IRQ 7's vector (a spurious interrupt).
  if (!line) return static_cast<std::uint8_t>(vector_base_ + 7);
  const auto bit = static_cast<std::uint8_t>(1u << *line);
  irr_ &= static_cast<std::uint8_t>(~bit);
  if (!auto_eoi_) isr_ |= bit;
  return static_cast<std::uint8_t>(vector_base_ + *line);
}

void Pic::end_of_interrupt(std::uint8_t command) {
  const std::uint8_t kind = command & 0xE0;
  if (kind == kEoiNonSpecific || kind == kEoiRotate) {
    if (isr_ != 0) isr_ &= static_cast<std::uint8_t>(isr_ - 1);  // clears the highest-priority bit
  } else if (kind == kEoiSpecific || kind == 0xE0) {
    isr_ &= static_cast<std::uint8_t>(~(1u << (command & 7)));
  }
  // Priority rotation and set-priority commands keep the fixed order here.
}

std::uint8_t Pic::read_port(std::uint16_t port) {
  if (port == kDataPort) return imr_;
  if (poll_) {
    poll_ = false;
    const std::optional<int> line = pending();
    if (!line) return 0;
    acknowledge();
    return static_cast<std::uint8_t>(0x80 | *line);
  }
  return read_isr_ ? isr_ : requests();
}

void Pic::write_port(std::uint16_t port, std::uint8_t value) {
  write_register(port, value);
  if (on_pending_ && pending()) on_pending_();
}

void Pic::write_register(std::uint16_t port, std::uint8_t value) {
  if (port == kCommandPort) {
    if ((value & kIcw1) != 0) {
      single_ = (value & kIcw1Single) != 0;
      need_icw4_ = (value & kIcw1NeedIcw4) != 0;
      level_ = (value & kIcw1Level) != 0;
      imr_ = 0;
      isr_ = 0;
      irr_ = 0;
      read_isr_ = false;
      poll_ = false;
      auto_eoi_ = false;
      init_ = Init::kIcw2;
    } else if ((value & 0x18) == kOcw3) {
      if ((value & kOcw3ReadRegister) != 0) read_isr_ = (value & kOcw3ReadIsr) != 0;
      poll_ = (value & kOcw3Poll) != 0;
    } else {
      end_of_interrupt(value);
    }
    return;
  }
  switch (init_) {
    case Init::kIcw2:
      vector_base_ = static_cast<std::uint8_t>(value & 0xF8);
      init_ = !single_ ? Init::kIcw3 : need_icw4_ ? Init::kIcw4 : Init::kReady;
      break;
    case Init::kIcw3:
      init_ = need_icw4_ ? Init::kIcw4 : Init::kReady;
      break;
    case Init::kIcw4:
      auto_eoi_ = (value & kIcw4AutoEoi) != 0;
      init_ = Init::kReady;
      break;
    case Init::kReady:
      imr_ = value;
      break;
  }
}

}  // namespace qvn::vpc
