#include "vpc/frontend/live_session.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "vpc/frontend/terminal_view.h"

namespace qvn::vpc::frontend {
namespace {

constexpr char kHint[] = "Ctrl-] then . for Alt+period, q to quit";
constexpr char kPrompt[] = " .  Alt+period    q  quit    Esc  back";
constexpr char kBadge[] = " qvnpc ";

// A title is set by an OSC string that a control character would end or
// break: only printable ASCII goes into it.
std::string printable(const std::string& text) {
  std::string out;
  for (const char c : text) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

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
  hint_over_screen_ = false;
  if (small()) {
    renderer_.set_area(columns_, rows_);
    status_row_ = 0;
  } else if (rows_ > kScreenRows) {
    renderer_.set_area(kScreenColumns, kScreenRows);
    status_row_ = kScreenRows + 1;
  } else {
    renderer_.set_area(kScreenColumns, kScreenRows);
    hint_over_screen_ = hint_time();
    status_row_ = hint_over_screen_ ? kScreenRows : 0;
  }
  terminal_.write("\x1b[0m\x1b[2J");
  last_status_.clear();
  prompt_row_ = 0;
}

std::string LiveSession::status_text() const {
  std::string s = std::string("  ") + kHint;
  if (status_ && !hint_over_screen_) {
    const std::string extra = status_();
    if (!extra.empty()) s += "   " + extra;
  }
  return s;
}

std::string LiveSession::title_text() const {
  std::string t = "qvnpc";
  if (small())
    t += " - needs 80x25, this terminal is " + std::to_string(columns_) + "x" + std::to_string(rows_) + "; " + kHint;
  const std::string extra = status_ ? status_() : std::string();
  if (!extra.empty()) t += " - " + extra;
  return printable(t);
}

void LiveSession::set_title() {
  const std::string title = title_text();
  if (title == last_title_) return;
  last_title_ = title;
  terminal_.write("\x1b]0;" + title + "\x07");
}

void LiveSession::draw_line(int row, const std::string& text) {
  const auto room = static_cast<std::size_t>(columns_);
  const std::string badge = std::string(kBadge).substr(0, room);
  const std::string rest = text.substr(0, room - badge.size());
  // Saved and restored around it, the cursor stays where the guest has it.
  terminal_.write(
      "\x1b"
      "7\x1b[" +
      std::to_string(row) + ";1H\x1b[0;7m" + badge + "\x1b[0m" + rest +
      "\x1b[K\x1b"
      "8");
}

void LiveSession::draw_prompt() {
  if (decoder_.prompt_open()) {
    if (prompt_row_ != 0) return;
    prompt_row_ = status_row_ != 0 ? status_row_ : std::min(rows_, kScreenRows);
    draw_line(prompt_row_, kPrompt);
    return;
  }
  if (prompt_row_ == 0) return;
  // The guest's row or the status line under the prompt comes back.
  if (prompt_row_ == status_row_ && !hint_over_screen_)
    last_status_.clear();
  else
    renderer_.invalidate_row(renderer_.top() + prompt_row_ - 1);
  if (hint_over_screen_) last_status_.clear();
  prompt_row_ = 0;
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
  set_title();
  draw_prompt();
  const ScreenSnapshot screen = capture_screen(machine_);
  if (small()) renderer_.set_top(follow_view(screen, renderer_.area_rows(), renderer_.top()));
  const std::string frame = renderer_.render(screen);
  if (!frame.empty()) terminal_.write(frame);
  if (prompt_row_ != 0) {
    // A frame may have drawn the guest's row under the prompt again.
    if (force || !frame.empty()) draw_line(prompt_row_, kPrompt);
    return;
  }
  if (status_row_ == 0) return;
  const std::string text = status_text();
  // A frame may have drawn the guest's row under the hint again.
  if (!force && text == last_status_ && !(hint_over_screen_ && !frame.empty())) return;
  last_status_ = text;
  draw_line(status_row_, text);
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
