#include "vpc/frontend/key_feeder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvn::vpc::frontend {
namespace {

// A keyboard and a program reduced to what the feeder looks at: a key sits
// in the buffer until the program takes it, and the program asks for keys
// whenever the test says so. (A waiting program asks again and again, so a
// feeder that only counts asks it saw after the take misses none for long.)
class FakeMachine final : public KeyboardTarget {
 public:
  void send(const ScanEvent& e) override {
    log += (log.empty() ? "" : " ") + format_events(std::vector{e});
    if (!e.release && e.key.make != scan::kLeftShift && e.key.make != scan::kLeftAlt && e.key.make != scan::kLeftCtrl)
      ++buffered;
  }
  bool keyboard_idle() const override { return buffered == 0; }
  std::uint64_t key_waits() const override { return waits; }
  bool shell_waiting() const override { return at_prompt; }
  bool stopped() const override { return halted; }
  double virtual_seconds() const override { return seconds; }

  void take_key() { --buffered; }
  void ask_for_key() {
    if (buffered == 0) ++waits;
  }

  std::string log;
  int buffered = 0;
  std::uint64_t waits = 0;
  bool at_prompt = false;
  bool halted = false;
  double seconds = 0;
};

TEST(KeyFeeder, PressesTheNextKeyOnlyAfterTheProgramTookTheLastAndAskedAgain) {
  FakeMachine m;
  KeyFeeder f;
  f.append(parse_key_script("ab"));
  f.service(m);
  EXPECT_EQ(m.log, "1E 9E");

  f.service(m);  // still in the buffer
  EXPECT_EQ(m.log, "1E 9E");
  m.take_key();
  f.service(m);  // taken, but the program is still at work on it
  EXPECT_EQ(m.log, "1E 9E");
  EXPECT_FALSE(f.wants_service(m));
  m.ask_for_key();
  EXPECT_TRUE(f.wants_service(m));
  f.service(m);
  EXPECT_EQ(m.log, "1E 9E 30 B0");

  m.take_key();
  f.service(m);
  EXPECT_FALSE(f.finished());
  m.ask_for_key();
  f.service(m);
  EXPECT_TRUE(f.finished());
  EXPECT_TRUE(f.guest_waits(m));
  EXPECT_EQ(f.keys_pressed(), 2u);
}

TEST(KeyFeeder, AProgramThatNeverAsksGetsTheNextKeyAfterTheSettleTime) {
  FakeMachine m;
  KeyFeeder f({}, 1.0);
  f.append(parse_key_script("ab"));
  f.service(m);
  m.take_key();
  f.service(m);
  m.seconds = 0.9;
  f.service(m);
  EXPECT_EQ(m.log, "1E 9E");
  m.seconds = 1.0;
  f.service(m);
  EXPECT_EQ(m.log, "1E 9E 30 B0");
}

TEST(KeyFeeder, AKeyThatNeverReachesTheBufferCountsAsTaken) {
  FakeMachine m;
  KeyFeeder f;
  f.append(parse_key_script("{Alt+.}x"));
  f.service(m);
  m.take_key();  // a resident program swallowed the hotkey in its INT 9 handler
  f.service(m);
  m.ask_for_key();
  f.service(m);
  EXPECT_EQ(m.log, "38 34 B4 B8 2D AD");
}

TEST(KeyFeeder, WaitsAndDumpsComeAfterTheProgramHandledTheKeyBeforeThem) {
  FakeMachine m;
  int dumps = 0;
  KeyFeeder f([&] { ++dumps; });
  f.append(parse_key_script("a{dump}{wait 2}{dump}b"));
  f.service(m);
  m.take_key();
  f.service(m);
  EXPECT_EQ(dumps, 0);
  m.ask_for_key();
  f.service(m);
  EXPECT_EQ(dumps, 1);
  m.seconds = 1.9;
  f.service(m);
  EXPECT_EQ(dumps, 1);
  m.seconds = 2.0;
  EXPECT_TRUE(f.wants_service(m));
  f.service(m);
  EXPECT_EQ(dumps, 2);
  EXPECT_EQ(m.log, "1E 9E 30 B0");
}

TEST(KeyFeeder, ACommandWaitsForTheShellPromptWithNothingTyped) {
  FakeMachine m;
  KeyFeeder f;
  f.append(ScriptAction::await_prompt());
  f.append(command_keys("x"));
  f.append(ScriptAction::await_prompt());
  f.service(m);
  EXPECT_EQ(m.log, "");
  m.at_prompt = true;
  f.service(m);
  EXPECT_EQ(m.log, "2D AD");
  m.at_prompt = false;  // "x" is typed
  m.take_key();
  f.service(m);
  m.ask_for_key();
  f.service(m);
  EXPECT_EQ(m.log, "2D AD 1C 9C");
  m.take_key();  // the shell runs the command
  f.service(m);
  m.ask_for_key();
  f.service(m);
  EXPECT_FALSE(f.finished());
  m.at_prompt = true;
  f.service(m);
  EXPECT_TRUE(f.finished());
}

TEST(KeyFeeder, AStoppedMachineEndsTheScriptButStillGetsItsDumps) {
  FakeMachine m;
  int dumps = 0;
  KeyFeeder f([&] { ++dumps; });
  f.append(parse_key_script("a{dump}b{dump}"));
  f.service(m);
  m.halted = true;
  f.service(m);
  EXPECT_TRUE(f.finished());
  EXPECT_EQ(dumps, 2);
  EXPECT_EQ(m.log, "1E 9E");
}

}  // namespace
}  // namespace qvn::vpc::frontend
