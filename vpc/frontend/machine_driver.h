// Runs a Machine with a KeyFeeder typing into it: the one loop behind the
// headless runner, the interactive runner's script and the test harness.
#pragma once

#include <cstdint>
#include <functional>

#include "vpc/frontend/key_feeder.h"
#include "vpc/frontend/screen.h"
#include "vpc/machine.h"

namespace qvn::vpc::frontend {

ScreenSnapshot capture_screen(const Machine& machine);

class MachineKeyboard final : public KeyboardTarget {
 public:
  explicit MachineKeyboard(Machine& machine) : machine_(machine) {}
  void send(const ScanEvent& event) override;
  bool keyboard_idle() const override { return machine_.keyboard_idle(); }
  std::uint64_t key_waits() const override { return machine_.key_waits(); }
  bool shell_waiting() const override;
  bool stopped() const override { return machine_.stopped(); }
  double virtual_seconds() const override { return machine_.virtual_seconds(); }

 private:
  Machine& machine_;
};

class MachineDriver {
 public:
  // Virtual time the machine runs between two looks at the feeder and the
  // caller's condition when nothing else stops it sooner.
  static constexpr double kSliceSeconds = 0.05;

  MachineDriver(Machine& machine, std::function<void()> on_dump = {},
                double settle_seconds = KeyFeeder::kDefaultSettleSeconds);

  Machine& machine() { return machine_; }
  KeyFeeder& feeder() { return feeder_; }
  MachineKeyboard& keyboard() { return keyboard_; }

  // Runs until done() holds (it is checked between slices of the machine),
  // or max_seconds of virtual time have passed. Returns whether done() held.
  bool run_until(const std::function<bool()>& done, double max_seconds);

  // Every action of the feeder is done and the guest waits for a key, sits
  // at the shell prompt, or has stopped.
  bool script_settled() const;
  // The shell waits at its prompt and no key is on its way.
  bool at_prompt() const;

 private:
  Machine& machine_;
  MachineKeyboard keyboard_;
  KeyFeeder feeder_;
};

}  // namespace qvn::vpc::frontend
