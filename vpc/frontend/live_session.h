// The interactive run: the machine on a terminal, keys from the terminal.
//
// The loop runs the machine in short slices, passes on what the terminal
// typed (through the same feeder as a key script, so that a burst of typed
// or pasted keys waits its turn instead of overflowing the BIOS buffer), and
// redraws when the screen changed. The machine sleeps while the guest idles,
// so an idle session costs next to no host time.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "vpc/frontend/key_script.h"
#include "vpc/frontend/machine_driver.h"
#include "vpc/frontend/terminal.h"
#include "vpc/frontend/terminal_input.h"
#include "vpc/frontend/terminal_render.h"

namespace qvn::vpc::frontend {

class LiveSession {
 public:
  enum class End { kShellExited, kQuit, kTimedOut };

  // Keys the terminal sends get the next one after this much time when the
  // program does not ask the BIOS for keys.
  static constexpr double kSettleSeconds = 0.05;
  static constexpr double kSliceSeconds = 0.02;

  LiveSession(Machine& machine, TerminalIo& terminal, std::function<void()> on_dump = {});

  // Typed before anything from the terminal (--run commands, --keys).
  void queue(const std::vector<ScriptAction>& actions) { driver_.feeder().append(actions); }

  // Runs until the shell exits, the user quits (Ctrl-] or a signal), or
  // timeout_seconds of virtual time pass (0: no limit).
  End run(double timeout_seconds = 0);

 private:
  void take_input(int wait_ms);
  void redraw();
  void draw_status_line();

  Machine& machine_;
  TerminalIo& terminal_;
  MachineDriver driver_;
  TerminalInputDecoder decoder_;
  TerminalRenderer renderer_;
  std::chrono::steady_clock::time_point last_input_{};
};

}  // namespace qvn::vpc::frontend
