// The terminal run, with a terminal that types what the test gives it.
#include "vpc/frontend/live_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <utility>
#include <cctype>
#include <cstdlib>
#include <algorithm>

#include "vpc/testing/guest_programs.h"
#include "vpc/dos/kernel.h"
#include "vpc/testing/virtual_pc.h"

namespace qvn::vpc::frontend {
namespace {

// Hands out one chunk of typed bytes after every twenty reads of nothing (a
// read waits as long as asked, as a terminal does), and keeps what the
// session draws.
class ScriptedTerminal final : public TerminalIo {
 public:
  explicit ScriptedTerminal(std::deque<std::string> chunks) : chunks_(std::move(chunks)) {}
  std::string read(int timeout_ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    if (chunks_.empty() || ++reads_ % 20 != 0) return {};
    std::string c = chunks_.front();
    chunks_.pop_front();
    return c;
  }
  void write(std::string_view bytes) override { drawn += bytes; }
  bool interrupted() const override { return false; }
  bool take_resized() override { return false; }
  int rows() const override { return 30; }
  int columns() const override { return 80; }

  std::string drawn;

 private:
  std::deque<std::string> chunks_;
  int reads_ = 0;
};

TEST(LiveSession, TerminalKeysReachTheGuestAndCtrlRightBracketThenQQuits) {
  testing::TempDrive c;
  c.put_file("ECHOKEYS.COM", testing::kEchoKeysCom);
  MachineConfig config;
  config.drives = {{'C', c.path()}};
  Machine machine(config);
  // "é" has no key: it comes as Alt and 130 on the keypad, and the BIOS gives the program 82h.
  ScriptedTerminal terminal({"ECHOKEYS\r", "hi\xc3\xa9\x1b[A", "\x1b", "\x1dq"});
  LiveSession session(machine, terminal);
  EXPECT_EQ(session.run(60), LiveSession::End::kQuit);
  EXPECT_EQ(machine.dos().last_return_code(), 7) << "the lone Esc ended the program";
  EXPECT_NE(terminal.drawn.find("C:\\>ECHOKEYS"), std::string::npos);
  EXPECT_NE(terminal.drawn.find("hi\xc3\xa9"), std::string::npos);
  EXPECT_NE(terminal.drawn.find("Ctrl-] then . for Alt+period, q to quit"), std::string::npos);
}

TEST(LiveSession, EndsWhenTheShellExitsOrTheTimeIsUp) {
  testing::TempDrive c;
  MachineConfig config;
  config.drives = {{'C', c.path()}};
  {
    Machine machine(config);
    NullTerminal terminal;
    LiveSession session(machine, terminal);
    session.queue(command_keys("EXIT"));
    EXPECT_EQ(session.run(60), LiveSession::End::kShellExited);
  }
  {
    Machine machine(config);
    NullTerminal terminal;
    LiveSession session(machine, terminal);
    EXPECT_EQ(session.run(0.5), LiveSession::End::kTimedOut);
    EXPECT_GE(machine.virtual_seconds(), 0.5);
  }
}

// A window of a given size that the test can resize; after a number of
// reads it types Ctrl-] and q.
class SizedTerminal final : public TerminalIo {
 public:
  SizedTerminal(int columns, int rows, int reads_before_quit)
      : columns_(columns), rows_(rows), quit_after_(reads_before_quit) {}
  std::string read(int) override {
    ++reads_;
    if (reads_ == resize_at_) {
      columns_ = new_columns_;
      rows_ = new_rows_;
      resized_ = true;
      drawn_before_resize = drawn;
    }
    return reads_ >= quit_after_ ? "\x1dq" : "";
  }
  void write(std::string_view bytes) override { drawn += bytes; }
  bool interrupted() const override { return false; }
  bool take_resized() override { return std::exchange(resized_, false); }
  int rows() const override { return rows_; }
  int columns() const override { return columns_; }
  void resize_after(int reads, int columns, int rows) {
    resize_at_ = reads;
    new_columns_ = columns;
    new_rows_ = rows;
  }

  std::string drawn;
  std::string drawn_before_resize;

 private:
  int columns_, rows_, quit_after_;
  int reads_ = 0, resize_at_ = -1, new_columns_ = 0, new_rows_ = 0;
  bool resized_ = false;
};

// The highest terminal row the output moves the cursor to.
int lowest_row(const std::string& out) {
  int lowest = 0;
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < out.size() && (std::isdigit(static_cast<unsigned char>(out[end])) || out[end] == ';')) ++end;
    if (end < out.size() && out[end] == 'H') lowest = std::max(lowest, std::atoi(out.c_str() + at + 2));
  }
  return lowest;
}

TEST(LiveSession, EveryTerminalSizeGetsTheHintAndNothingIsDrawnBelowTheWindow) {
  struct Case {
    int columns, rows;
    const char* status;  // on the 26th row or over the 25th for a while; "" for none
    const char* title;
  } cases[] = {
      {80, 24, "",
       "qvnpc - needs 80x25, this terminal is 80x24; Ctrl-] then . for Alt+period, q to quit - COM1 sim: idle"},
      {60, 20, "",
       "qvnpc - needs 80x25, this terminal is 60x20; Ctrl-] then . for Alt+period, q to quit - COM1 sim: idle"},
      {80, 25, "  Ctrl-] then . for Alt+period, q to quit\x1b[K", "qvnpc - COM1 sim: idle"},
      {100, 40, "  Ctrl-] then . for Alt+period, q to quit   COM1 sim: idle", "qvnpc - COM1 sim: idle"},
  };
  testing::TempDrive c;
  for (const auto& k : cases) {
    MachineConfig config;
    config.drives = {{'C', c.path()}};
    Machine machine(config);
    SizedTerminal terminal(k.columns, k.rows, 40);
    LiveSession session(machine, terminal);
    session.set_status([] { return "COM1 sim: idle"; });
    EXPECT_EQ(session.run(60), LiveSession::End::kQuit);
    const int last_row = k.rows > 25 ? 26 : k.rows;
    EXPECT_EQ(lowest_row(terminal.drawn), last_row) << k.columns << "x" << k.rows;
    EXPECT_NE(terminal.drawn.find(std::string("\x1b]0;") + k.title + "\x07"), std::string::npos)
        << k.columns << "x" << k.rows;
    if (*k.status) {
      EXPECT_NE(terminal.drawn.find(k.status), std::string::npos) << k.columns << "x" << k.rows;
    } else {
      // The badge of a status line (reverse video) is never drawn over the guest's rows.
      EXPECT_EQ(terminal.drawn.find("\x1b[0;7m qvnpc "), std::string::npos) << k.columns << "x" << k.rows;
    }
  }
}

TEST(LiveSession, AResizeLaysTheScreenOutAgain) {
  testing::TempDrive c;
  MachineConfig config;
  config.drives = {{'C', c.path()}};
  Machine machine(config);
  SizedTerminal terminal(60, 20, 60);
  terminal.resize_after(30, 90, 30);
  LiveSession session(machine, terminal);
  EXPECT_EQ(session.run(60), LiveSession::End::kQuit);
  EXPECT_EQ(lowest_row(terminal.drawn_before_resize), 20);
  const std::string after = terminal.drawn.substr(terminal.drawn_before_resize.size());
  EXPECT_EQ(lowest_row(after), 26);
  EXPECT_NE(after.find("\x1b[2J"), std::string::npos) << "the window is cleared first";
  EXPECT_NE(after.find("\x1b[25;1H"), std::string::npos) << "the guest's last row is drawn now";
  EXPECT_EQ(after.find("needs 80x25"), std::string::npos);
}

}  // namespace
}  // namespace qvn::vpc::frontend
