// Whether the guest is really idle, waiting for a key that no script will
// type, so that a headless run may end.
//
// Asking for a key once proves nothing: a busy wait asks INT 16h 01h
// between its own work, and a dialler waits out a redial pause or a
// time-out that way. So the guest counts as idle only after a quiet stretch
// of virtual time in which, the whole time, it kept asking the keyboard BIOS
// for keys (or sat at the shell prompt), no byte crossed a serial line, no
// line had a call under way and no program held a serial port's interrupt.
// Anything else starts the stretch again.
#pragma once

#include <cstdint>

#include "vpc/machine.h"

namespace qvn::vpc::frontend {

class IdleWatch {
 public:
  static constexpr double kQuietSeconds = 2;
  // Asks for a key within the stretch that show a program waiting, not one
  // that asked once and went on working.
  static constexpr std::uint64_t kMinKeyWaits = 2;

  explicit IdleWatch(const Machine& machine) : machine_(machine) { restart(); }

  // Called between slices of the run. at_prompt: the shell waits for a
  // command line. True once the quiet stretch is complete.
  bool idle(bool at_prompt);

 private:
  void restart();

  const Machine& machine_;
  double since_ = 0;
  std::uint64_t waits_ = 0;
  std::uint64_t serial_bytes_ = 0;
};

}  // namespace qvn::vpc::frontend
