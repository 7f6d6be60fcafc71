// Calls against a modem nobody here wrote: Debian's iaxmodem, whose AT
// interpreter takes the dialer's commands on a pseudo-terminal (COM1 of the
// virtual PC, in real time) and places each dial as an IAX2 call to a small
// peer of the test's own, which answers BUSY twice and then rings. The modem
// must understand every byte the dialer sends (it answers no ERROR, dials the
// number, hangs up), and the dialer must understand the modem's BUSY in its
// verbose and its numeric form (it redials exactly twice).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/dialer/dialer_cases.h"
#include "tests/modem/call_cases.h"
#include "tests/modem/iax_peer.h"
#include "tests/modem/iaxmodem_process.h"
#include "vpc/testing/virtual_pc.h"

namespace qvn::test {
namespace {

using vpc::testing::TempDrive;
using vpc::testing::VirtualPc;
using vpc::testing::VirtualPcOptions;

struct ResultsCase {
  const char* name;
  const char* init;
  const char* busy;   // the modem's BUSY result in this form
  const char* error;  // its ERROR result, which must never come
};

const ResultsCase kCases[] = {
    {"verbose_results", "ATE0Q0M1X4V1", "\r\nBUSY\r\n", "ERROR"},
    {"numeric_results", "ATE0Q0M1X4V0", "7\r", "\r4\r"},
};

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class CallThroughIaxmodem : public testing::TestWithParam<ResultsCase> {};

TEST_P(CallThroughIaxmodem, RedialsOnEachBusyTheModemReportsAndTheModemDialsAndHangsUpAsTold) {
  const ResultsCase& c = GetParam();
  const auto program = IaxmodemProcess::installed();
  if (!program) GTEST_SKIP() << "iaxmodem is not installed (Debian package iaxmodem)";

  TempDrive drive, modem_folder;
  IaxPeer peer({IaxPeer::Answer::kBusy, IaxPeer::Answer::kBusy, IaxPeer::Answer::kRinging});
  IaxmodemProcess modem(*program, modem_folder.path(), peer.port());
  ASSERT_TRUE(modem.ready()) << modem.output();

  call_book(c.init).write(drive.path() / "BOOK");
  drive.put_dos_program("QVND.COM");
  VirtualPcOptions options;
  options.drives = {{'C', drive.path()}};
  options.environment = {{"QVNK", "C:\\BOOK"}};
  options.clock_mode = vpc::ClockMode::kRealTime;
  options.com = {modem.device().string(), "none", "none", "none"};
  VirtualPc pc(options);
  pc.type("QVND{Enter}");
  pc.type("{F2}1{Enter}");

  // Two BUSY results, two redials; the third call rings and waits for the user.
  ASSERT_TRUE(pc.run_until([&] { return peer.calls().size() == 3 && pc.screen_contains("Press any key"); }, 60))
      << peer.calls().size() << " calls\n"
      << pc.serial_log_text() << modem.output();
  pc.wait(1);
  EXPECT_EQ(peer.calls().size(), 3u);
  pc.type("x");
  ASSERT_TRUE(pc.run_until([&] { return drive.has_file("BOOK/QUORV.LOG"); }, 20)) << pc.serial_log_text();
  pc.type("{Esc}");
  ASSERT_TRUE(pc.run_until([&] { return pc.at_prompt(); }, 20));

  const std::string received = pc.serial_received(1);
  EXPECT_EQ(count(received, c.busy), 2) << pc.serial_log_text();
  EXPECT_EQ(count(received, c.error), 0) << pc.serial_log_text();
  // The blanks of the number's fixed positions are the modem's to drop.
  const auto calls = peer.calls();
  for (const auto& call : calls) EXPECT_EQ(call.called_number, "12125551234");
  // After each BUSY the modem hangs up by itself; the ringing call ends on
  // the dialer's ATH0.
  EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const IaxPeer::Call& k) { return k.hung_up; }));

  const std::string dial = "ATDT~1  212        5551234\r|ATH0\r~";
  std::vector<SentByte> sent;
  for (const auto& b : pc.serial_log())
    if (b.port == 1 && b.sent) sent.push_back({vpc::VirtualClock::seconds(b.at), b.byte});
  EXPECT_EQ(compare_sent("ATZ\r~" + std::string(c.init) + "\r~" + dial + dial + dial + "ATZ\r", sent), "");

  const std::string log = drive.read_file("BOOK/QUORV.LOG");
  ASSERT_EQ(log.size(), 81u) << log;
  EXPECT_TRUE(log_head_well_formed(log.substr(0, 22))) << log;
  EXPECT_EQ(log.substr(22), "1  212        5551234  - Alice Anderson                  \r\n");
}

INSTANTIATE_TEST_SUITE_P(Results, CallThroughIaxmodem, testing::ValuesIn(kCases), CaseName());

}  // namespace
}  // namespace qvn::test
