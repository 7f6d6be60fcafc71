// Calls in DOSBox: its COM1 is joined by its nullmodem to qvnmodem on a free
// loopback port, KEYSNAP types the keys, and the bytes qvnmodem logged and
// QUORV.LOG are checked.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/dialer/dialer_cases.h"
#include "tests/modem/call_cases.h"
#include "tests/modemsim/qvnmodem_process.h"

namespace fs = std::filesystem;

namespace qvn::test {
namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bytes qvnmodem logged as coming from the PC, with their times.
std::vector<SentByte> sent_bytes(const std::string& log) {
  std::vector<SentByte> bytes;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    double t = 0;
    std::string direction, hex;
    words >> t >> direction >> hex;
    if (direction == "in") bytes.push_back({t, static_cast<unsigned char>(std::stoi(hex, nullptr, 16))});
  }
  return bytes;
}

class CallInDosbox : public testing::TestWithParam<CallCase> {};

TEST_P(CallInDosbox, SendsTheCommandsWithTheirPausesAndLogsTheCall) {
  const CallCase& c = GetParam();
  char pattern[] = "/tmp/qvnd-call-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  for (const char* program : {"QVND.000", "KEYSNAP.COM"}) fs::copy_file(fs::path(QVN_DOS_DIR) / program, dir / program);
  call_book().write(dir / "BOOK");
  {
    QvnmodemProcess modem(QVNMODEM_PATH, dir, "");
    const int port = modem.port();
    ASSERT_GT(port, 0);
    const std::string command = std::string("'") + QVN_DOSBOX_RUN + "' --timeout 90 --conf-extra '[serial]' " +
                                "--conf-extra 'serial1=nullmodem server:127.0.0.1 port:" + std::to_string(port) +
                                " transparent:1' '" + dir.string() + "' 'SET QVNK=C:\\BOOK' 'KEYSNAP /C " +
                                c.keys_at_wait + " RESULT.TXT QVND.000 " + c.keys + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    modem.wait_for_exit(std::chrono::seconds(3));
    std::string result = read_file(dir / "RESULT.TXT");
    std::erase(result, '\r');
    EXPECT_EQ(result, "exit 0\nkeys left 0\nscreen restored\ncursor restored\n");
    EXPECT_EQ(compare_sent(c.sent, sent_bytes(modem.log())), "");
  }
  if (!c.screen.empty()) {
    // SCREEN.TXT: 25 lines of characters, then 25 of attributes in hex.
    std::vector<std::string> lines;
    std::istringstream in(read_file(dir / "SCREEN.TXT"));
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 50u);
    for (const auto& check : c.screen) {
      const auto row = static_cast<std::size_t>(check.row), column = static_cast<std::size_t>(check.column);
      EXPECT_EQ(lines[row].substr(column, check.text.size()), check.text) << check.column << "," << check.row;
      for (std::size_t i = 0; i < check.text.size(); ++i)
        EXPECT_EQ(std::stoi(lines[25 + row].substr((column + i) * 2, 2), nullptr, 16), check.attr)
            << "attribute at " << column + i << "," << row;
    }
  }
  const std::string log = read_file(dir / "BOOK" / "QUORV.LOG");
  if (c.log_tail.empty()) {
    EXPECT_EQ(log, "");
  } else {
    ASSERT_EQ(log.size(), 81u) << log;
    EXPECT_TRUE(log_head_well_formed(log.substr(0, 22))) << log;
    EXPECT_EQ(log.substr(22), c.log_tail);
  }
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Calls, CallInDosbox, testing::ValuesIn(call_cases()), CaseName());

class DriverInDosbox : public testing::TestWithParam<DriverCase> {};

TEST_P(DriverInDosbox, BehavesAsTheDialerNeeds) {
  const DriverCase& c = GetParam();
  char pattern[] = "/tmp/qvnd-driver-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  fs::copy_file(fs::path(QVN_DOS_DIR) / "MODEMTST.COM", dir / "MODEMTST.COM");
  {
    QvnmodemProcess modem(QVNMODEM_PATH, dir, c.scenario);
    const int port = modem.port();
    ASSERT_GT(port, 0);
    const std::string command = std::string("'") + QVN_DOSBOX_RUN + "' --timeout 90 --conf-extra '[serial]' " +
                                "--conf-extra 'serial1=nullmodem server:127.0.0.1 port:" + std::to_string(port) +
                                " transparent:1' '" + dir.string() + "' 'MODEMTST " + c.check +
                                " > OUT.TXT' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    modem.wait_for_exit(std::chrono::seconds(3));
  }
  std::string out = read_file(dir / "OUT.TXT");
  std::erase(out, '\r');
  EXPECT_EQ(without_exact_lines(out), c.output);
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Checks, DriverInDosbox, testing::ValuesIn(driver_cases()), CaseName());

}  // namespace
}  // namespace qvn::test
