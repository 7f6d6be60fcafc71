#include "vpc/frontend/live_session.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace qvn::vpc::frontend {
namespace {
constexpr char kStatusLine[] = "\x1b[26;1H\x1b[0;7m qvnpc \x1b[0m  Ctrl-] quits";
}

LiveSession::LiveSession(Machine& machine, TerminalIo& terminal, std::function<void()> on_dump)
    : machine_(machine), terminal_(terminal), driver_(machine, std::move(on_dump), kSettleSeconds) {}

void LiveSession::take_input(int wait_ms) {
  const std::string bytes = terminal_.read(wait_ms);
  // The pause after a lone ESC is the user's: wall-clock time, whatever the
  // machine's clock does.
  const auto now = std::chrono::steady_clock::now();
  if (!bytes.empty()) {
    for (const auto& k : decoder_.feed(bytes)) driver_.feeder().append(ScriptAction::key(k));
    last_input_ = now;
  } else if (decoder_.pending() && now - last_input_ >= std::chrono::milliseconds(TerminalInputDecoder::kEscapePauseMs)) {
    for (const auto& k : decoder_.flush()) driver_.feeder().append(ScriptAction::key(k));
  }
}

void LiveSession::redraw() {
  if (terminal_.take_resized()) {
    renderer_.invalidate();
    terminal_.write("\x1b[0m\x1b[2J");
    draw_status_line();
  }
  const std::string frame = renderer_.render(capture_screen(machine_));
  if (!frame.empty()) terminal_.write(frame);
}

void LiveSession::draw_status_line() {
  // Below the 25 rows of the guest only: on a window of 25 lines it would
  // cover the guest's last row.
  if (terminal_.rows() > kScreenRows) terminal_.write(kStatusLine);
}

LiveSession::End LiveSession::run(double timeout_seconds) {
  draw_status_line();
  const double start = machine_.virtual_seconds();
  const auto wall_start = std::chrono::steady_clock::now();
  for (;;) {
    redraw();
    if (machine_.stopped()) return End::kShellExited;
    if (decoder_.quit_requested() || terminal_.interrupted()) return End::kQuit;
    if (timeout_seconds > 0 && machine_.virtual_seconds() - start >= timeout_seconds) return End::kTimedOut;
    driver_.run_until([] { return false; }, kSliceSeconds);
    // A deterministic clock runs ahead of the wall clock whenever the guest
    // idles: hold it back to the user's pace, waiting for keys meanwhile.
    const double ahead = (machine_.virtual_seconds() - start) -
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    take_input(ahead > 0 ? static_cast<int>(std::min(ahead, kSliceSeconds) * 1000) : 0);
  }
}

}  // namespace qvn::vpc::frontend
