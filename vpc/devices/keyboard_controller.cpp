#include "vpc/devices/keyboard_controller.h"

namespace qvn::vpc {

void KeyboardController::attach(IoBus& bus) {
  bus.attach(kDataPort, 1, *this);
  bus.attach(kControlPort, 1, *this);
  bus.attach(kStatusPort, 1, *this);
}

void KeyboardController::reset() {
  irq1_.lower();
  queue_.clear();
  output_ = 0;
  output_full_ = false;
  next_send_ = 0;
  control_ = 0;
  refresh_ = false;
}

Cycles KeyboardController::next_event() const {
  if (output_full_ || queue_.empty()) return kNever;
  return next_send_;
}

void KeyboardController::empty_output() {
  if (!output_full_) return;
  output_full_ = false;
  irq1_.lower();
  // The keyboard sends a waiting code only after the one before it was taken.
  next_send_ = clock_.now() + kByteTime;
}

bool KeyboardController::service() {
  if (!ready()) return false;
  output_ = queue_.front();
  queue_.pop_front();
  output_full_ = true;
  irq1_.raise();
  return true;
}

std::uint8_t KeyboardController::read_port(std::uint16_t port) {
  switch (port) {
    case kDataPort:
      empty_output();
      return output_;
    case kControlPort: {
      // Delay loops of PC software wait on the refresh bit toggling and on timer 2's output.
      refresh_ = !refresh_;
      std::uint8_t v = control_ & static_cast<std::uint8_t>(~(kControlRefresh | kControlTimer2Out));
      if (refresh_) v |= kControlRefresh;
      if (pit_.channel2_output()) v |= kControlTimer2Out;
      return v;
    }
    case kStatusPort:
      return static_cast<std::uint8_t>((output_full_ ? kStatusOutputFull : 0) | kStatusSystem | kStatusUnlocked);
    default:
      return IoBus::kOpenBus;
  }
}

void KeyboardController::write_port(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kDataPort:
      // A command to the keyboard (LEDs, typematic rate): it answers with an ACK.
      queue_.push_front(kAck);
      break;
    case kControlPort:
      if ((value & kControlAcknowledge) != 0 && (control_ & kControlAcknowledge) == 0) empty_output();
      control_ = value;
      break;
    default:
      break;  // controller commands (A20, reset) have no effect here
  }
}

}  // namespace qvn::vpc
