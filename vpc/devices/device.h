// A chip of the virtual PC as the machine knows it.
//
// The machine owns its chips and keeps them in one list (see vpc/README.md).
// At power-on each chip attaches its ports to the I/O bus. Between
// instruction slices the machine asks every chip when its next event falls,
// runs the CPU no further than the earliest one, and then lets each chip
// advance to the present, where it does what fell due: moves a byte, ends a
// timer period, raises or lowers its interrupt line. Port accesses reach a
// chip in the middle of a slice at the exact virtual time of the instruction.
#pragma once

#include "vpc/core/virtual_clock.h"
#include "vpc/devices/io_bus.h"

namespace qvn::vpc {

class Device : public PortDevice {
 public:
  // Puts the chip on the bus at its ports.
  virtual void attach(IoBus& bus) = 0;
  // When the chip next has something to do by itself; kNever when only a
  // port access or input from the host can change it.
  virtual Cycles next_event() const { return kNever; }
  // Does everything that fell due up to now (virtual time never goes back).
  virtual void advance(Cycles /*now*/) {}
};

}  // namespace qvn::vpc
