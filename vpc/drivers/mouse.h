// The mouse driver, INT 33h: 0000h reset and status, 0015h state size,
// 0016h save state, 0017h restore state, 0024h version, type and IRQ. The
// state is the driver's own: position, buttons and cursor visibility.
#pragma once

#include <array>
#include <cstdint>

#include "vpc/core/guest_memory.h"
#include "vpc/core/regs.h"

namespace qvn::vpc::drivers {

class Mouse {
 public:
  static constexpr std::uint16_t kStateBytes = 16;
  static constexpr std::uint8_t kIrq = 3;  // a serial mouse on COM2
  static constexpr std::uint8_t kTypeSerial = 2;

  explicit Mouse(GuestMemory& memory) : memory_(memory) {}

  // The state as a program would see it through 0016h.
  std::array<std::uint8_t, kStateBytes>& state() { return state_; }
  int saves() const { return saves_; }
  int restores() const { return restores_; }

  void int33(Regs& r);

 private:
  GuestMemory& memory_;
  std::array<std::uint8_t, kStateBytes> state_{};
  int saves_ = 0;
  int restores_ = 0;
};

}  // namespace qvn::vpc::drivers
