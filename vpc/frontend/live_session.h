// The interactive run: the machine on a terminal, keys from the terminal.
//
// The loop runs the machine in short slices, passes on what the terminal
// typed (through the same feeder as a key script, so that a burst of typed
// or pasted keys waits its turn instead of overflowing the BIOS buffer), and
// redraws when the screen changed. The machine sleeps while the guest idles,
// so an idle session costs next to no host time.
//
// Layout: the guest's 80 x 25 screen at the top left and a status line
// below it (the Ctrl-] hint and what the serial lines do) when the terminal
// has a 26th row. With exactly 25 rows the hint covers the last row for the
// first seconds only. A smaller terminal shows the left columns and the rows
// that follow the cursor and the pop-up window (terminal_view.h) on all its
// rows; what size is needed goes into the window's title, which hides
// nothing. The title always carries the serial lines' state, which has no
// row of its own on 25 rows. A resize (SIGWINCH) lays everything out again.
//
// Ctrl-] opens the runner's one-line prompt (terminal_input.h) on the
// status line, or over the terminal's last row until it closes.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "vpc/frontend/key_script.h"
#include "vpc/frontend/machine_driver.h"
#include "vpc/frontend/terminal.h"
#include "vpc/frontend/terminal_input.h"
#include "vpc/frontend/terminal_profile.h"
#include "vpc/frontend/terminal_render.h"

namespace qvn::vpc::frontend {

class LiveSession {
 public:
  enum class End { kShellExited, kQuit, kTimedOut };

  // Keys the terminal sends get the next one after this much time when the
  // program does not ask the BIOS for keys.
  static constexpr double kSettleSeconds = 0.05;
  static constexpr double kSliceSeconds = 0.02;
  // How long the hint stays over the guest's last row on a 25-row terminal.
  static constexpr double kHintSeconds = 4;

  LiveSession(Machine& machine, TerminalIo& terminal, std::function<void()> on_dump = {}, TerminalProfile profile = {});

  // Typed before anything from the terminal (--run commands, --keys).
  void queue(const std::vector<ScriptAction>& actions) { driver_.feeder().append(actions); }
  // What the status line shows after the hint (the serial lines' states).
  void set_status(std::function<std::string()> status) { status_ = std::move(status); }

  // Runs until the shell exits, the user quits (Ctrl-] or a signal), or
  // timeout_seconds of virtual time pass (0: no limit).
  End run(double timeout_seconds = 0);

  // The status line's text as it stands (without the badge).
  std::string status_text() const;
  // The terminal window's title as it stands.
  std::string title_text() const;

 private:
  void take_input(int wait_ms);
  void layout();
  void redraw();
  void draw_line(int row, const std::string& text);
  void draw_prompt();
  void set_title();
  bool hint_time() const;
  bool small() const { return columns_ < kScreenColumns || rows_ < kScreenRows; }

  Machine& machine_;
  TerminalIo& terminal_;
  MachineDriver driver_;
  TerminalInputDecoder decoder_;
  TerminalRenderer renderer_;
  std::function<std::string()> status_;
  std::chrono::steady_clock::time_point last_input_{};
  std::chrono::steady_clock::time_point started_{};
  int columns_ = kScreenColumns;
  int rows_ = kScreenRows;
  int status_row_ = 0;             // 1-based terminal row of the status line; 0: none
  bool hint_over_screen_ = false;  // the hint sits on the guest's last row for now
  int prompt_row_ = 0;             // 1-based terminal row the prompt is drawn on; 0: closed
  std::string last_status_;
  std::string last_title_;
};

}  // namespace qvn::vpc::frontend
