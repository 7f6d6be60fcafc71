#include "vpc/frontend/live_session.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace qvn::vpc::frontend {
namespace {

constexpr char kHint[] = "Ctrl-] quits";
constexpr char kBadge[] = " qvnpc ";

}  // namespace

LiveSession::LiveSession(Machine& machine, TerminalIo& terminal, std::function<void()> on_dump, TerminalProfile profile)
    : machine_(machine),
      terminal_(terminal),
      driver_(machine, std::move(on_dump), kSettleSeconds),
      renderer_(std::move(profile)) {}

void LiveSession::take_input(int wait_ms) {
  const std::string bytes = terminal_.read(wait_ms);
  // The pause after a lone ESC is the user's: wall-clock time, whatever the
  // machine's clock does.
  const auto now = std::chrono::steady_clock::now();
  if (!bytes.empty()) {
    for (const auto& k : decoder_.feed(bytes)) driver_.feeder().append(ScriptAction::key(k));
    last_input_ = now;
  } else if (decoder_.pending() &&
             now - last_input_ >= std::chrono::milliseconds(TerminalInputDecoder::kEscapePauseMs)) {
    for (const auto& k : decoder_.flush()) driver_.feeder().append(ScriptAction::key(k));
  }
}

bool LiveSession::hint_time() const {
  return std::chrono::steady_clock::now() - started_ < std::chrono::duration<double>(kHintSeconds);
}

void LiveSession::layout() {
  // A terminal that does not tell its size is taken as 80 x 25.
  columns_ = terminal_.columns() > 0 ? terminal_.columns() : kScreenColumns;
  rows_ = terminal_.rows() > 0 ? terminal_.rows() : kScreenRows;
  const bool wide = columns_ >= kScreenColumns;
  hint_over_screen_ = false;
  if (wide && rows_ > kScreenRows) {
    renderer_.set_area(kScreenColumns, kScreenRows);
    status_row_ = kScreenRows + 1;
  } else if (wide && rows_ == kScreenRows) {
    renderer_.set_area(kScreenColumns, kScreenRows);
    hint_over_screen_ = hint_time();
    status_row_ = hint_over_screen_ ? kScreenRows : 0;
  } else {
    renderer_.set_area(columns_, rows_ - 1);
    status_row_ = rows_;
  }
  terminal_.write("\x1b[0m\x1b[2J");
  last_status_.clear();
}

std::string LiveSession::status_text() const {
  if (columns_ < kScreenColumns || rows_ < kScreenRows)
    return " needs 80x25, this terminal is " + std::to_string(columns_) + "x" + std::to_string(rows_) + "; " + kHint;
  std::string s = std::string("  ") + kHint;
  if (status_ && !hint_over_screen_) {
    const std::string extra = status_();
    if (!extra.empty()) s += "   " + extra;
  }
  return s;
}

void LiveSession::redraw() {
  bool force = false;
  if (terminal_.take_resized()) {
    layout();
    force = true;
  } else if (hint_over_screen_ && !hint_time()) {
    // The hint's time is over: the guest's last row comes back.
    hint_over_screen_ = false;
    status_row_ = 0;
    renderer_.invalidate_row(kScreenRows - 1);
  }
  const std::string frame = renderer_.render(capture_screen(machine_));
  if (!frame.empty()) terminal_.write(frame);
  if (status_row_ == 0) return;
  const std::string text = status_text();
  // A frame may have drawn the guest's row under the hint again.
  if (!force && text == last_status_ && !(hint_over_screen_ && !frame.empty())) return;
  last_status_ = text;
  const auto room = static_cast<std::size_t>(columns_);
  const std::string badge = std::string(kBadge).substr(0, room);
  const std::string rest = text.substr(0, room - badge.size());
  // Saved and restored around it, the cursor stays where the guest has it.
  terminal_.write(
      "\x1b"
      "7\x1b[" +
      std::to_string(status_row_) + ";1H\x1b[0;7m" + badge + "\x1b[0m" + rest +
      "\x1b[K\x1b"
      "8");
}

LiveSession::End LiveSession::run(double timeout_seconds) {
  started_ = std::chrono::steady_clock::now();
  layout();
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
