// What the DOS kernel needs from the machine it runs in.
//
// The machine owns the kernel and implements this interface; the kernel never
// reaches the CPU or the devices by any other way, so its logic can be tested
// over a bare GuestMemory.
#pragma once

#include <cstdint>

#include "vpc/core/date_time.h"
#include "vpc/core/trap.h"

namespace qvn::vpc::dos {

class KernelHost {
 public:
  virtual ~KernelHost() = default;

  // Writes one character to the screen as BIOS teletype output (INT 10h 0Eh) on
  // page 0 does: control characters act, BEL rings (and is counted).
  virtual void console_out(std::uint8_t ch) = 0;

  // The virtual clock's current date and time.
  virtual DateTime now() const = 0;

  // The guest is waiting for input (console input, INT 28h): in real-time mode
  // the machine may sleep until the next key, tick or device event.
  virtual void guest_idle() = 0;

  // Registers the host handler of a trap number (see vpc/core/trap.h).
  virtual void set_trap(std::uint8_t number, TrapHandler handler) = 0;

  // The first program (the shell) has ended: the machine stops with this code.
  virtual void machine_stop(int exit_code) = 0;
};

}  // namespace qvn::vpc::dos
