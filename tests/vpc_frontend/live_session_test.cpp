// The terminal run, with a terminal that types what the test gives it.
#include "vpc/frontend/live_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>

#include "tests/vpc_frontend/guest_programs.h"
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

  std::string drawn;

 private:
  std::deque<std::string> chunks_;
  int reads_ = 0;
};

TEST(LiveSession, TerminalKeysReachTheGuestAndCtrlRightBracketQuits) {
  testing::TempDrive c;
  c.put_file("ECHOKEYS.COM", testing::kEchoKeysCom);
  MachineConfig config;
  config.drives = {{'C', c.path()}};
  Machine machine(config);
  ScriptedTerminal terminal({"ECHOKEYS\r", "hi\x1b[A", "\x1b", "\x1d"});
  LiveSession session(machine, terminal);
  EXPECT_EQ(session.run(60), LiveSession::End::kQuit);
  EXPECT_EQ(machine.dos().last_return_code(), 7) << "the lone Esc ended the program";
  EXPECT_NE(terminal.drawn.find("C:\\>ECHOKEYS"), std::string::npos);
  EXPECT_NE(terminal.drawn.find("hi"), std::string::npos);
  EXPECT_NE(terminal.drawn.find("Ctrl-] quits"), std::string::npos);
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

}  // namespace
}  // namespace qvn::vpc::frontend
