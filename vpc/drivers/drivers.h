// The drivers a PC's CONFIG.SYS would load, as the machine is configured:
// EMS (0 KiB for none), XMS (0 for none) and the mouse, present or not.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "vpc/core/guest_memory.h"
#include "vpc/core/trap.h"
#include "vpc/drivers/ems.h"
#include "vpc/drivers/mouse.h"
#include "vpc/drivers/xms.h"

namespace qvn::vpc::drivers {

struct DriverConfig {
  std::uint32_t ems_kb = 0;
  std::uint32_t xms_kb = 0;
  bool mouse = false;
  // Faults for tests: allocations refused.
  bool ems_refuses_allocations = false;
  bool xms_refuses_allocations = false;
};

class Drivers {
 public:
  Drivers(GuestMemory& memory, DriverConfig config);

  // After DOS has set its vectors: loads the stubs, sets INT 67h, INT 2Fh
  // (chained to DOS's) and INT 33h, and registers the traps.
  void install(const std::function<void(std::uint8_t, TrapHandler)>& set_trap);

  Ems* ems() { return ems_.get(); }
  Xms* xms() { return xms_.get(); }
  Mouse* mouse() { return mouse_.get(); }

 private:
  GuestMemory& memory_;
  std::unique_ptr<Ems> ems_;
  std::unique_ptr<Xms> xms_;
  std::unique_ptr<Mouse> mouse_;
};

}  // namespace qvn::vpc::drivers
