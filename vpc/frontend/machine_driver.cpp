#include "vpc/frontend/machine_driver.h"

#include <algorithm>
#include <utility>

#include "vpc/dos/kernel.h"

namespace qvn::vpc::frontend {

ScreenSnapshot capture_screen(const Machine& machine) {
  ScreenSnapshot s;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      s.chars[r * kScreenColumns + c] = machine.screen_char(c, r);
      s.attrs[r * kScreenColumns + c] = machine.screen_attr(c, r);
    }
  }
  s.cursor_column = machine.cursor_column();
  s.cursor_row = machine.cursor_row();
  s.cursor_visible = machine.cursor_visible();
  return s;
}

void MachineKeyboard::send(const ScanEvent& event) {
  if (event.release) {
    machine_.key_release(event.key.make, event.key.extended);
  } else {
    machine_.key_press(event.key.make, event.key.extended);
  }
}

bool MachineKeyboard::shell_waiting() const { return machine_.dos().shell_waiting_for_input(); }

MachineDriver::MachineDriver(Machine& machine, std::function<void()> on_dump, double settle_seconds)
    : machine_(machine), keyboard_(machine), feeder_(std::move(on_dump), settle_seconds) {}

bool MachineDriver::run_until(const std::function<bool()>& done, double max_seconds) {
  const double deadline = machine_.virtual_seconds() + max_seconds;
  for (;;) {
    feeder_.service(keyboard_);
    if (done()) return true;
    const double left = deadline - machine_.virtual_seconds();
    if (left <= 0) return false;
    if (machine_.stopped()) {
      // Nothing runs any more: done() cannot change.
      return done();
    }
    const double before = machine_.virtual_seconds();
    const bool held =
        machine_.run_for(std::min(left, kSliceSeconds), [&] { return feeder_.wants_service(keyboard_) || done(); });
    // Less time left than the clock's smallest step: the time is up.
    if (!held && machine_.virtual_seconds() == before && !machine_.stopped()) return done();
  }
}

bool MachineDriver::script_settled() const { return feeder_.finished() && feeder_.guest_waits(keyboard_); }

bool MachineDriver::at_prompt() const {
  return !machine_.stopped() && keyboard_.keyboard_idle() && keyboard_.shell_waiting();
}

}  // namespace qvn::vpc::frontend
