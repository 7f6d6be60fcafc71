#include "vpc/runner/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qvn::vpc::runner {
namespace {

namespace fs = std::filesystem;
using frontend::ScriptAction;

RunnerOptions parse(std::vector<std::string> args) { return parse_options(args); }

TEST(RunnerOptions, HeadlessRunsAreDeterministicWithATimeoutAndTerminalRunsRealTime) {
  const auto headless = parse({"--headless"});
  EXPECT_EQ(headless.machine.clock_mode, ClockMode::kDeterministic);
  EXPECT_EQ(headless.timeout_seconds, kDefaultHeadlessTimeout);
  ASSERT_EQ(headless.machine.drives.size(), 1u);
  EXPECT_EQ(headless.machine.drives[0].first, 'C');
  EXPECT_EQ(headless.machine.drives[0].second, fs::current_path());

  const auto live = parse({});
  EXPECT_EQ(live.machine.clock_mode, ClockMode::kRealTime);
  EXPECT_EQ(live.timeout_seconds, 0);

  EXPECT_EQ(parse({"--headless", "--real-time"}).machine.clock_mode, ClockMode::kRealTime);
  EXPECT_EQ(parse({"--deterministic"}).machine.clock_mode, ClockMode::kDeterministic);
  EXPECT_EQ(parse({"--clock-real-time", "--headless"}).machine.clock_mode, ClockMode::kRealTime);
}

TEST(RunnerOptions, ValuesAreTakenInBothSpellings) {
  const fs::path tmp = fs::temp_directory_path();
  const auto o = parse({"--drive", "d=" + tmp.string(), "--drive=C=" + tmp.string(), "--env", "qvnk=C:\\BOOK",
                        "--env=EMPTY=", "--dos-version", "3.30", "--clock", "1994-02-28T23:59:58", "--timeout", "2.5",
                        "--screen", "s.txt", "--attrs=a.txt", "--headless"});
  ASSERT_EQ(o.machine.drives.size(), 2u);
  EXPECT_EQ(o.machine.drives[0].first, 'D');
  EXPECT_EQ(o.machine.drives[1].first, 'C');
  ASSERT_EQ(o.machine.environment.size(), 2u);
  EXPECT_EQ(o.machine.environment[0], (std::pair<std::string, std::string>{"QVNK", "C:\\BOOK"}));
  EXPECT_EQ(o.machine.environment[1], (std::pair<std::string, std::string>{"EMPTY", ""}));
  EXPECT_EQ(o.machine.dos_major, 3);
  EXPECT_EQ(o.machine.dos_minor, 30);
  EXPECT_EQ(o.machine.clock_start.year, 1994);
  EXPECT_EQ(o.machine.clock_start.month, 2);
  EXPECT_EQ(o.machine.clock_start.day, 28);
  EXPECT_EQ(o.machine.clock_start.second, 58);
  EXPECT_EQ(o.timeout_seconds, 2.5);
  EXPECT_EQ(o.screen_file, fs::path("s.txt"));
  EXPECT_EQ(o.attrs_file, fs::path("a.txt"));
}

TEST(RunnerOptions, DriversAreSizedAndFaultedFromTheCommandLine) {
  const auto o = parse({"--ems-kb", "2048", "--xms-kb=1024", "--mouse", "--xms-refuse", "--headless"});
  EXPECT_EQ(o.machine.drivers.ems_kb, 2048u);
  EXPECT_EQ(o.machine.drivers.xms_kb, 1024u);
  EXPECT_TRUE(o.machine.drivers.mouse);
  EXPECT_FALSE(o.machine.drivers.ems_refuses_allocations);
  EXPECT_TRUE(o.machine.drivers.xms_refuses_allocations);
  EXPECT_EQ(parse({"--headless"}).machine.drivers.ems_kb, 0u);
  const auto f =
      parse({"--fail-read", "3", "--fail-write=2", "--disk-free", "0", "--unopenable", "dlrswap.000", "--headless"});
  EXPECT_EQ(f.machine.disk_faults.fail_read, 3);
  EXPECT_EQ(f.machine.disk_faults.fail_write, 2);
  EXPECT_EQ(f.machine.disk_faults.free_bytes, 0u);
  EXPECT_EQ(f.machine.disk_faults.unopenable, "DLRSWAP.000");
}

TEST(RunnerOptions, CommandsWaitForThePromptEachAndTheScriptFollowsTheLast) {
  const auto o = parse({"--keys", "{Esc}", "--run", "A", "--run", "B", "--headless"});
  const std::vector<ScriptAction> expected = {
      ScriptAction::await_prompt(),
      ScriptAction::key(*frontend::keystroke_for_char('A')),
      ScriptAction::key({{frontend::scan::kEnter}, 0}),
      ScriptAction::await_prompt(),
      ScriptAction::key(*frontend::keystroke_for_char('B')),
      ScriptAction::key({{frontend::scan::kEnter}, 0}),
      ScriptAction::key({{frontend::scan::kEsc}, 0}),
  };
  EXPECT_EQ(o.actions, expected);
}

TEST(RunnerOptions, BadOptionsAreRefusedWithAMessageNamingThem) {
  const struct {
    std::vector<std::string> args;
    const char* message_part;
  } cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"extra"}, "unknown option extra"},
      {{"--drive"}, "--drive needs a value"},
      {{"--drive", "C:/tmp"}, "expected LETTER=FOLDER"},
      {{"--drive", "1=/tmp"}, "expected LETTER=FOLDER"},
      {{"--drive", "C=/no/such/folder"}, "is not a folder"},
      {{"--lock-dir", "/no/such/folder"}, "--lock-dir /no/such/folder: not a folder"},
      {{"--drive", "C=/tmp", "--drive", "c=/tmp"}, "given twice"},
      {{"--env", "=x"}, "expected NAME=VALUE"},
      {{"--env", "NOVALUE"}, "expected NAME=VALUE"},
      {{"--dos-version", "5"}, "expected X.Y"},
      {{"--dos-version", "1.0"}, "2.0 or later"},
      {{"--dos-version", "5.x"}, "expected X.Y"},
      {{"--dos-version", "6.220"}, "expected X.Y"},
      {{"--ems-kb", "lots"}, "from 0 to 32768"},
      {{"--ems-kb", "40000"}, "from 0 to 32768"},
      {{"--xms-kb", "65536"}, "from 0 to 65535"},
      {{"--mouse=yes"}, "takes no value"},
      {{"--fail-read", "0"}, "whole number from 1"},
      {{"--clock", "1994-02-30T00:00:00"}, "no such date"},
      {{"--clock", "1900-01-01T00:00:00"}, "1980 to 2099"},
      {{"--clock", "1994-01-01 00:00:00"}, "expected YYYY-MM-DDTHH:MM:SS"},
      {{"--clock", "1994-01-01T24:00:00"}, "no such date"},
      {{"--timeout", "0"}, "greater than 0"},
      {{"--timeout", "-3"}, "greater than 0"},
      {{"--timeout", "soon"}, "greater than 0"},
      {{"--keys", "{Nope}"}, "unknown key {Nope}"},
      {{"--keys-file", "/no/such/script"}, "cannot read"},
      {{"--run", "DIR\x01"}, "cannot be typed"},
      {{"--run", std::string(127, 'A')}, "longer than 126"},
      {{"--real-time", "--deterministic"}, "exclude each other"},
      {{"--headless=yes"}, "takes no value"},
      {{"--com1", "modem"}, "--com1 modem: expected sim"},
      {{"--com5", "sim"}, "unknown option --com5"},
      {{"--com2", "sim:busy=two"}, "--com2 sim:busy=two"},
      {{"--com3", "tcp:host"}, "expected tcp:HOST:PORT"},
      {{"--deterministic", "--com1", "listen:0"}, "lives in real time"},
  };
  for (const auto& c : cases) {
    try {
      parse(c.args);
      ADD_FAILURE() << "accepted: " << c.args[0];
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.args[0] << ": " << e.what();
    }
  }
}

TEST(RunnerOptions, SerialLinesPerPortWithTheSimulatedModemOnCom1ByDefault) {
  using Kind = serial::LineSpec::Kind;
  const auto plain = parse({"--headless"});
  EXPECT_EQ(plain.com[0].kind, Kind::kSim);
  EXPECT_EQ(plain.com[1].kind, Kind::kNone);
  EXPECT_FALSE(plain.serial_log);
  EXPECT_EQ(plain.lock_dir, "/var/lock");
  const auto o = parse({"--headless", "--com1=none", "--com2", "sim:busy=2,then=silent", "--com4", "tcp:localhost:5555",
                        "--serial-log", "s.log", "--lock-dir", "/tmp"});
  EXPECT_EQ(o.com[0].kind, Kind::kNone);
  EXPECT_EQ(o.com[1].scenario.busy_count, 2);
  EXPECT_EQ(o.com[3].kind, Kind::kTcp);
  EXPECT_EQ(o.machine.clock_mode, ClockMode::kRealTime) << "a TCP peer lives in real time";
  EXPECT_EQ(*o.serial_log, "s.log");
  EXPECT_EQ(o.lock_dir, "/tmp");
}

TEST(RunnerOptions, ALeapDayIsADate) {
  EXPECT_EQ(parse({"--clock", "2024-02-29T12:00:00"}).machine.clock_start.day, 29);
  EXPECT_EQ(parse({"--clock", "2000-02-29T12:00:00"}).machine.clock_start.day, 29);
  EXPECT_THROW(parse({"--clock", "2023-02-29T12:00:00"}), UsageError);
}

}  // namespace
}  // namespace qvn::vpc::runner
