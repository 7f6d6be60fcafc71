// Whole headless runs of qvnpc, as a script or a user would start it.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#include <iterator>
#include <string>
#include <vector>

#include "vpc/testing/guest_programs.h"
#include "vpc/testing/pseudo_terminal.h"
#include "vpc/testing/virtual_pc.h"

extern char** environ;

namespace qvn::vpc::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts qvnpc with the arguments, its output collected in files of the
// folder; terminal: the device of its standard input, output and error
// instead (a user's terminal), with TERM set.
pid_t start_qvnpc(const TempDrive& scratch, const std::vector<std::string>& args, const std::string& terminal = {}) {
  const fs::path out = scratch.path() / "stdout.txt", err = scratch.path() / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).rfind("TERM=", 0) != 0) env_strings.emplace_back(*e);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (terminal.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&actions, fd, terminal.c_str(), O_RDWR, 0);
    env_strings.emplace_back("TERM=xterm");
    // A session of its own, as a terminal's shell gives it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  }
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = {QVNPC_PATH};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, QVNPC_PATH, &actions, &attributes, argv.data(), envp.data()) != 0) {
    ADD_FAILURE() << "cannot start " << QVNPC_PATH;
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// The exit status, or -1 when a signal ended the process.
int wait_for(pid_t pid) {
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) return -1;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Runs qvnpc to its end.
Outcome qvnpc(const TempDrive& scratch, const std::vector<std::string>& args) {
  Outcome r;
  r.status = wait_for(start_qvnpc(scratch, args));
  r.out = slurp(scratch.path() / "stdout.txt");
  r.err = slurp(scratch.path() / "stderr.txt");
  return r;
}

class QvnpcRun : public ::testing::Test {
 protected:
  QvnpcRun() {
    drive.put_file("RET42.COM", kReturn42Com);
    drive.put_file("ECHOKEYS.COM", kEchoKeysCom);
    drive.put_file("SPIN.COM", kSpinCom);
    drive.put_file("PEEKWORK.COM", kPeekThenWorkCom);
    drive.put_file("SENDAT.COM", kSendAtCom);
    // The same program with a dial command for its text (at 0122h).
    drive.put_file("DIAL.COM", kSendAtCom.substr(0, 0x22) + std::string("ATDT5551234\r", 13));
  }
  std::vector<std::string> base() const { return {"--headless", "--drive", "C=" + drive.path().string()}; }
  std::vector<std::string> with(std::vector<std::string> more) const {
    auto args = base();
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  TempDrive drive;
  TempDrive scratch;
};

TEST_F(QvnpcRun, TheSameScriptTwiceGivesByteIdenticalDumps) {
  const std::string script = "ECHOKEYS{Enter}hello{dump}{wait 1.5}{Backspace}{Alt+.}{F2}{dump}world";
  std::string screens[2], attrs[2];
  for (int i = 0; i < 2; ++i) {
    const fs::path s = scratch.path() / ("screen" + std::to_string(i)),
                   a = scratch.path() / ("attrs" + std::to_string(i));
    const Outcome r = qvnpc(scratch, with({"--keys", script, "--screen", s.string(), "--attrs", a.string()}));
    EXPECT_EQ(r.status, 3) << "ECHOKEYS still waits for a key: " << r.err;
    screens[i] = slurp(s);
    attrs[i] = slurp(a);
  }
  EXPECT_EQ(screens[0], screens[1]);
  EXPECT_EQ(attrs[0], attrs[1]);
  // Two {dump}s and the final screen.
  const std::string sep = std::string(80, '=') + "\n";
  std::size_t separators = 0;
  for (auto p = screens[0].find(sep); p != std::string::npos; p = screens[0].find(sep, p + 1)) ++separators;
  EXPECT_EQ(separators, 2u);
  EXPECT_EQ(screens[0].size(), 3 * 25 * 81 + 2 * 81u) << "plain ASCII screens of 25 x 80 plus two separators";
  EXPECT_NE(screens[0].find("hello"), std::string::npos);
  EXPECT_NE(screens[0].find("world"), std::string::npos);
  EXPECT_EQ(attrs[0].size(), 3 * 25 * 240 + 2 * 81u);
}

TEST_F(QvnpcRun, ExitsWithTheReturnCodeOfTheLastProgramTheShellRan) {
  EXPECT_EQ(qvnpc(scratch, with({"--run", "RET42"})).status, 42);
  EXPECT_EQ(qvnpc(scratch, with({"--run", "RET42", "--run", "ECHOKEYS", "--keys", "ab{Esc}"})).status, 7);
  EXPECT_EQ(qvnpc(scratch, with({"--run", "RET42", "--run", "EXIT"})).status, 42);
}

TEST_F(QvnpcRun, AProgramThatAskedForAKeyOnceAndWorksOnIsNotCutShort) {
  EXPECT_EQ(qvnpc(scratch, with({"--run", "PEEKWORK"})).status, 5);
  const Outcome waiting = qvnpc(scratch, with({"--run", "RET42", "--run", "ECHOKEYS", "--keys", "ab"}));
  EXPECT_EQ(waiting.status, 3) << "not RET42's 42: ECHOKEYS has not ended";
  EXPECT_NE(waiting.err.find("still running"), std::string::npos) << waiting.err;
}

TEST_F(QvnpcRun, TheSerialLogHasEveryByteOfBothDirections) {
  const fs::path log = scratch.path() / "serial.log";
  const Outcome r =
      qvnpc(scratch, with({"--com1", "sim", "--serial-log", log.string(), "--run", "SENDAT", "--keys", "{wait 1}x"}));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string text = slurp(log);
  for (const char* line :
       {" COM1 out 41 A\n", " COM1 out 54 T\n", " COM1 out 0D\n", " COM1 in 4F O\n", " COM1 in 4B K\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  EXPECT_EQ(text.rfind("0.", 0), 0u) << "each line starts with its virtual time";
}

TEST_F(QvnpcRun, AHeadlessRunDoesNotEndWhileACallIsUnderWay) {
  // The modem stays off hook on a silent line: the program waits for a key,
  // but the call goes on, so only the time-out ends the run.
  const Outcome silent = qvnpc(scratch, with({"--com1", "sim:then=silent", "--run", "DIAL", "--timeout", "30"}));
  EXPECT_EQ(silent.status, 124);
  EXPECT_NE(silent.err.find("a serial line was still at work"), std::string::npos) << silent.err;
  // A busy line ends the call: then the waiting program is idle.
  const fs::path log = scratch.path() / "busy.log";
  const Outcome busy = qvnpc(
      scratch, with({"--com1", "sim:then=busy", "--serial-log", log.string(), "--run", "DIAL", "--timeout", "30"}));
  EXPECT_EQ(busy.status, 3) << busy.err;
  EXPECT_NE(slurp(log).find(" COM1 in 59 Y\n"), std::string::npos) << "BUSY came before the run ended";
}

TEST_F(QvnpcRun, ASerialLineThatCannotBeOpenedStopsTheRunBeforeTheBoot) {
  const Outcome missing = qvnpc(scratch, with({"--com2", "/dev/qvn-no-such-tty"}));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("--com2 /dev/qvn-no-such-tty: no such device"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.out, "") << "nothing ran";
  const Outcome bad = qvnpc(scratch, with({"--com1", "sim:then=never"}));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--com1 sim:then=never"), std::string::npos) << bad.err;
}

TEST_F(QvnpcRun, ARunThatDoesNotFinishEndsAtItsTimeoutWithStatus124) {
  const Outcome r = qvnpc(scratch, with({"--run", "SPIN", "--timeout", "3"}));
  EXPECT_EQ(r.status, 124);
  EXPECT_NE(r.err.find("timed out"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("3 virtual seconds"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("SPIN"), std::string::npos) << "the final screen goes to standard output";
}

// timeout(1), CI, Ctrl-C and a closed terminal end a run with a signal: the
// run ends as any other, giving back the serial device's locks (under the
// link's name and the device's) and its settings, and the terminal's, and
// exits as a shell reports a signal's end.
TEST_F(QvnpcRun, AStopSignalEndsTheRunCleanlyInEveryMode) {
  struct Case {
    int signal;
    bool terminal;
  } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.terminal ? " in a terminal" : " headless"));
    const fs::path locks = scratch.path() / "locks";
    fs::create_directories(locks);
    PseudoTerminal modem(false), user(false);
    const termios modem_mode = modem.mode(), user_mode = user.mode();
    ASSERT_NE(modem_mode.c_lflag & ICANON, 0u);
    const fs::path link = scratch.path() / "ttyMODEM";
    fs::remove(link);
    fs::create_symlink(modem.slave(), link);
    std::vector<std::string> args = {
        "--drive", "C=" + drive.path().string(), "--com2", link.string(), "--lock-dir", locks.string(), "--run",
        "SPIN"};
    if (!c.terminal) args.insert(args.end(), {"--headless", "--timeout", "120"});
    // What qvnpc draws is read, so that it never waits on a full terminal.
    std::atomic<bool> draining{true};
    std::thread drain([&] {
      char buffer[4096];
      while (draining) {
        pollfd p{user.master(), POLLIN, 0};
        if (::poll(&p, 1, 20) > 0 && ::read(user.master(), buffer, sizeof buffer) <= 0) return;
      }
    });
    const pid_t pid = start_qvnpc(scratch, args, c.terminal ? user.slave() : std::string{});
    const auto lock_files = [&] { return std::distance(fs::directory_iterator(locks), fs::directory_iterator{}); };
    bool locked = false;
    for (int i = 0; i < 1000 && !locked; ++i) {
      locked = lock_files() == 2;
      if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(locked) << "the device is locked under both names while the run goes on";
    // Into the run proper, past the boot.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, c.signal);
    EXPECT_EQ(wait_for(pid), 128 + c.signal);
    draining = false;
    drain.join();
    EXPECT_EQ(lock_files(), 0) << "both locks are gone";
    EXPECT_EQ(modem.mode().c_lflag, modem_mode.c_lflag) << "the serial device is put back";
    if (c.terminal) EXPECT_EQ(user.mode().c_lflag, user_mode.c_lflag) << "the terminal is put back";
  }
}

TEST_F(QvnpcRun, HelpAndBadOptions) {
  const Outcome help = qvnpc(scratch, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: qvnpc"), std::string::npos);
  const Outcome bad = qvnpc(scratch, with({"--keys", "{Enter"}));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("without its"), std::string::npos) << bad.err;
  EXPECT_EQ(bad.out, "") << "a malformed script stops the run before it starts";
  EXPECT_EQ(qvnpc(scratch, {"--bogus"}).status, 2);
  EXPECT_EQ(qvnpc(scratch, with({"--screen", "/no/such/dir/s.txt"})).status, 2);
}

TEST_F(QvnpcRun, AMissingTerminalIsAnErrorOutsideHeadlessMode) {
  const Outcome r = qvnpc(scratch, {"--drive", "C=" + drive.path().string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qvn::vpc::testing
