// The PC BIOS of the virtual PC: its ROM stubs at F000:0000, the interrupt
// vector table and the data area as at power-on, and the host logic of its
// services, which the stubs reach through the BIOS's traps (vpc/core/trap.h).
#pragma once

#include <cstdint>
#include <functional>

#include "vpc/bios/clock_bios.h"
#include "vpc/bios/keyboard_bios.h"
#include "vpc/bios/video_bios.h"
#include "vpc/core/date_time.h"
#include "vpc/core/guest_memory.h"
#include "vpc/core/trap.h"
#include "vpc/devices/video.h"

namespace qvn::vpc::bios {

// What the BIOS needs from the machine.
class BiosHost {
 public:
  virtual ~BiosHost() = default;
  virtual DateTime now() const = 0;
  // A program waits for a key and none is there.
  virtual void guest_idle() = 0;
  virtual void set_trap(std::uint8_t number, TrapHandler handler) = 0;
};

class Bios {
 public:
  static constexpr std::uint16_t kMemoryKib = 640;
  // Equipment word: 80 x 25 colour as the initial video mode, nothing else.
  static constexpr std::uint16_t kEquipment = 0x0020;

  Bios(GuestMemory& memory, Video& video, BiosHost& host);

  // Writes the ROM, points every vector at its handler (the services, the
  // IRQ 2-7 catchers, an IRET for the rest), fills the data area, sets video
  // mode 03h and registers the traps.
  void power_on();

  KeyboardBios& keyboard() { return keyboard_; }
  const KeyboardBios& keyboard() const { return keyboard_; }
  VideoBios& video() { return video_; }
  const VideoBios& video() const { return video_; }
  ClockBios& clock() { return clock_; }

  // INT 15h: nothing of it is supported.
  void int15(Regs& r);

 private:
  GuestMemory& memory_;
  BiosHost& host_;
  KeyboardBios keyboard_;
  VideoBios video_;
  ClockBios clock_;
};

}  // namespace qvn::vpc::bios
