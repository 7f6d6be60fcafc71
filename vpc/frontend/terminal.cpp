#include "vpc/frontend/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <stdexcept>

namespace qvn::vpc::frontend {
namespace {

// A signal handler can reach nothing but statics: the saved terminal state
// and the flags the run loop polls. Only one RawTerminal exists at a time.
struct SignalState {
  termios saved{};
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t stop = 0;
  volatile sig_atomic_t resized = 0;
};
SignalState g_signal_state;

// The alternate screen, cleared, with line wrap off so that nothing drawn
// in the last column can scroll the window. The window's title is saved on
// xterm's title stack (CSI 22 t, popped by CSI 23 t; terminals without one
// ignore both), since the run writes the serial lines' state into it.
constexpr char kEnter[] = "\x1b[22;0t\x1b[?1049h\x1b[?7l\x1b[2J\x1b[H";
// A terminal without the stack is left with an empty title, not a stale one.
constexpr char kLeave[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l\x1b]0;\x07\x1b[23;0t";

void restore_terminal() {
  if (!g_signal_state.active) return;
  // Both are async-signal-safe.
  (void)::write(STDOUT_FILENO, kLeave, sizeof kLeave - 1);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_signal_state.saved);
  g_signal_state.active = 0;
}

void on_stop_signal(int sig) { g_signal_state.stop = sig; }
void on_resize(int) { g_signal_state.resized = 1; }
void on_crash(int sig) {
  restore_terminal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The handlers the terminal replaces are put back when it closes, so that
// a runner's own handling of the stop signals goes on after it.
constexpr int kHandled[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGWINCH};
struct sigaction g_previous[std::size(kHandled)];

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (std::size_t n = 0; n < std::size(kHandled); ++n)
    if (kHandled[n] == sig) ::sigaction(sig, &sa, &g_previous[n]);
}

}  // namespace

RawTerminal::RawTerminal() {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
    throw std::runtime_error("the interactive mode needs a terminal (use --headless)");
  if (::tcgetattr(STDIN_FILENO, &g_signal_state.saved) != 0) throw std::runtime_error("cannot read the terminal mode");
  termios raw = g_signal_state.saved;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) throw std::runtime_error("cannot set the terminal to raw mode");
  g_signal_state.active = 1;
  g_signal_state.stop = 0;
  g_signal_state.resized = 0;
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) install(sig, on_stop_signal);
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) install(sig, on_crash);
  install(SIGWINCH, on_resize);
  write(kEnter);
}

RawTerminal::~RawTerminal() {
  restore_terminal();
  for (std::size_t n = 0; n < std::size(kHandled); ++n) ::sigaction(kHandled[n], &g_previous[n], nullptr);
}

std::string RawTerminal::read(int timeout_ms) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return {};
  char buf[256];
  const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n == 0 && (p.revents & POLLHUP)) {
    g_signal_state.stop = SIGHUP;  // the terminal went away
    return {};
  }
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string{};
}

void RawTerminal::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int RawTerminal::rows() const {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_row;
}

int RawTerminal::columns() const {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

bool RawTerminal::interrupted() const { return g_signal_state.stop != 0; }

int RawTerminal::stop_signal() const { return g_signal_state.stop; }

bool RawTerminal::take_resized() {
  if (!g_signal_state.resized) return false;
  g_signal_state.resized = 0;
  return true;
}

}  // namespace qvn::vpc::frontend
