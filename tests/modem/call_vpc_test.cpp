// Calls in the virtual PC, as the simulated modem on COM1 sees them: the
// shared cases of the DOSBox run with the log checked to the byte (the clock
// is set), then what only a machine with exact time can show: BUSY in both
// forms among stray bytes, redialling until silence, a key during silence,
// the vectors after each call, the driver's flow control at its levels.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/dialer/dialer_cases.h"
#include "tests/dialer/sample_contacts.h"
#include "tests/modem/call_cases.h"
#include "vpc/testing/virtual_pc.h"

namespace qvn::test {
namespace {

using vpc::testing::TempDrive;
using vpc::testing::VirtualPc;
using vpc::testing::VirtualPcOptions;

// 7 March 1993, 00:07: the log shows 3/7/93 and 12:07 AM.
constexpr vpc::DateTime kClock{1993, 3, 7, 0, 7, 0, 0};
const std::string kLogHead = "3/7/93   - 12:07 AM - ";

class CallPc {
 public:
  explicit CallPc(const std::string& line, const AddressBook& book = call_book()) {
    book.write(drive_.path() / "BOOK");
    drive_.put_dos_program("QVND.COM");
    drive_.put_dos_program("MODEMTST.COM");
    VirtualPcOptions options;
    options.drives = {{'C', drive_.path()}};
    options.environment = {{"QVNK", "C:\\BOOK"}};
    options.clock_start = kClock;
    options.com = {line, "none", "none", "none"};
    pc_ = std::make_unique<VirtualPc>(options);
  }
  VirtualPc& pc() { return *pc_; }
  const VirtualPc& pc_const() const { return *pc_; }
  TempDrive& drive() { return drive_; }

  // The bytes the PC sent on COM1, with their times.
  std::vector<SentByte> sent() const {
    std::vector<SentByte> bytes;
    for (const auto& b : pc_->serial_log())
      if (b.port == 1 && b.sent) bytes.push_back({vpc::VirtualClock::seconds(b.at), b.byte});
    return bytes;
  }
  std::string log() const { return drive_.has_file("BOOK/QUORV.LOG") ? drive_.read_file("BOOK/QUORV.LOG") : ""; }
  void start() { pc_->type("QVND{Enter}"); }
  bool at_prompt() {
    return pc_->run_until([this] { return pc_->at_prompt(); }, 120);
  }
  std::pair<std::uint16_t, std::uint16_t> vector(std::uint8_t n) const {
    return {pc_->vector_segment(n), pc_->vector_offset(n)};
  }

 private:
  TempDrive drive_;
  std::unique_ptr<VirtualPc> pc_;
};

std::string plus_keys(std::string keys) {
  std::replace(keys.begin(), keys.end(), '+', ' ');
  return key_script(keys);
}

class CallInTheVirtualPc : public testing::TestWithParam<CallCase> {};

TEST_P(CallInTheVirtualPc, SendsTheCommandsWithTheirPausesAndLogsTheCallToTheByte) {
  const CallCase& c = GetParam();
  CallPc call("sim");
  call.start();
  const auto timer = call.vector(0x08), serial = call.vector(0x0C);
  ASSERT_TRUE(call.pc().type(key_script(c.keys)));
  for (const auto& check : c.screen)
    for (std::size_t i = 0; i < check.text.size(); ++i) {
      const int column = check.column + static_cast<int>(i);
      EXPECT_EQ(call.pc().cell(column, check.row), static_cast<std::uint8_t>(check.text[i]))
          << column << "," << check.row;
      EXPECT_EQ(call.pc().attr(column, check.row), check.attr) << column << "," << check.row;
    }
  call.pc().type(plus_keys(c.keys_at_wait));
  ASSERT_TRUE(call.at_prompt());
  EXPECT_EQ(compare_sent(c.sent, call.sent()), "");
  EXPECT_EQ(call.vector(0x08), timer);
  EXPECT_EQ(call.vector(0x0C), serial);
  EXPECT_EQ(call.log(), c.log_tail.empty() ? "" : kLogHead + c.log_tail);
}

INSTANTIATE_TEST_SUITE_P(Calls, CallInTheVirtualPc, testing::ValuesIn(call_cases()), CaseName());

const std::string kDial = "ATDT~1  212        5551234\r";
const std::string kOpen = "ATZ\r~ATE0Q0M1X4V1\r~";
const std::string kHangUp = "|ATH0\r~";
const std::string kClose = "ATZ\r";
const std::string kLogLine = kLogHead + "1  212        5551234  - Alice Anderson                  \r\n";

struct BusyCase {
  const char* name;
  const char* scenario;
  int dials;
  bool key_at_the_end;  // else the last, silent dial times out
  const char* init = "ATE0Q0M1X4V1";
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class BusyLine : public testing::TestWithParam<BusyCase> {};

TEST_P(BusyLine, RedialsWhileBusyAndLogsOneCall) {
  const BusyCase& c = GetParam();
  CallPc call(c.scenario, call_book(c.init));
  call.start();
  const auto timer = call.vector(0x08), serial = call.vector(0x0C);
  call.pc().type("{F2}1{Enter}");
  // Each BUSY comes about 3.2 s after a dial; the redials' commands take 3 s.
  call.pc().wait(10.0 * c.dials);
  if (c.key_at_the_end)
    call.pc().type("x");
  else
    call.pc().wait(20);
  call.pc().type("{Esc}");
  ASSERT_TRUE(call.at_prompt());
  std::string sent = "ATZ\r~" + std::string(c.init) + "\r~";
  for (int i = 0; i < c.dials; ++i) sent += kDial + kHangUp;
  EXPECT_EQ(compare_sent(sent + kClose, call.sent()), "");
  EXPECT_EQ(call.vector(0x08), timer);
  EXPECT_EQ(call.vector(0x0C), serial);
  EXPECT_EQ(call.log(), kLogLine);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, BusyLine,
    testing::Values(BusyCase{"busy_twice_then_silence_dials_three_times_and_ends_after_274_ticks",
                             "sim:busy=2,then=silent", 3, false},
                    BusyCase{"verbose_busy_among_stray_bytes_redials",
                             "sim:busy=1,then=silent,busy-text=\\r\\nNO CARRIER\\r\\nB\\r\\nBUSY\\r\\n", 2, true},
                    BusyCase{"numeric_busy_among_stray_bytes_redials",
                             "sim:busy=1,then=silent,busy-text=\\r\\n3\\r\\n\\r\\nx7\\r\\n", 2, true},
                    BusyCase{"a_key_during_silence_ends_the_call", "sim:then=silent", 1, true},
                    // A modem set to numeric results says "7" and CR alone.
                    BusyCase{"numeric_v0_busy_twice_then_silence_dials_three_times", "sim:busy=2,then=silent", 3, false,
                             "ATE0Q0M1X4V0"},
                    BusyCase{"a_v0_result_holding_a_7_is_no_busy", "sim:busy=1,then=silent,busy-text=17\\r", 1, false,
                             "ATE0Q0M1X4V0"},
                    BusyCase{"connect_57600_is_no_busy", "sim:busy=1,then=silent,busy-text=CONNECT 57600\\r", 1,
                             false}),
    CaseName());

TEST(CallLog, WithTheLogLetterNNoFileIsCreated) {
  ConfigRecord config = default_config();
  AddressBook book = call_book();
  config.log[0] = 'N';
  book.config(config);
  CallPc call("sim", book);
  call.start();
  call.pc().type("{F2}1{Enter}");
  call.pc().type("x{Esc}");
  ASSERT_TRUE(call.at_prompt());
  EXPECT_FALSE(call.drive().has_file("BOOK/QUORV.LOG"));
  EXPECT_NE(call.pc().serial_sent(1).find("ATH0\r"), std::string::npos);
}

const char kNotResponding[] = "Modem not responding -- Press";

TEST(CallLog, InCompanyOrderTheCallIsLoggedUnderTheCompany) {
  ConfigRecord config = default_config();
  config.log[0] = 'Y';
  AddressBook book;
  book.config(config).company_order().add(sample_contact(kAlice));
  CallPc call("sim", book);
  call.start();
  call.pc().type("{F2}1{Enter}");
  call.pc().type("x{Esc}");
  ASSERT_TRUE(call.at_prompt());
  EXPECT_EQ(call.log(), kLogHead + "1  212        5551234  - Acme Tools                      \r\n");
}

using Vector = std::pair<std::uint16_t, std::uint16_t>;

// A call the modem took no command of but the reset: the vectors are back
// and nothing is logged.
void expect_nothing_dialled(const CallPc& call, Vector timer, Vector serial) {
  EXPECT_EQ(call.pc_const().serial_sent(1), "ATZ\r");
  EXPECT_EQ(call.vector(0x08), timer);
  EXPECT_EQ(call.vector(0x0C), serial);
  EXPECT_EQ(call.log(), "");
}

// The modem answers the reset with XOFF and never sends XON: the init string
// and the dial command cannot be sent, so nothing is dialled.
TEST(HeldByXoff, AKeyEndsTheHeldSendAndAnAlertSaysTheModemIsNotRespondingInsteadOfTheCallWindow) {
  CallPc call("sim:xoff=1");
  call.start();
  const auto timer = call.vector(0x08), serial = call.vector(0x0C);
  call.pc().type("{F2}1{Enter}");
  call.pc().wait(3);
  const double key_at = call.pc().virtual_seconds();
  call.pc().type("x");
  // The key ended the held send, and the sends after it give up at once.
  ASSERT_TRUE(call.pc().run_until([&] { return call.pc().screen_contains(kNotResponding); }, 6));
  EXPECT_LT(call.pc().virtual_seconds() - key_at, 6.0);
  EXPECT_FALSE(call.pc().screen_contains("Lift receiver"));
  // The alert took no key of the one that ended the send: it waits.
  call.pc().wait(2);
  EXPECT_TRUE(call.pc().screen_contains(kNotResponding));
  call.pc().type("x");
  EXPECT_FALSE(call.pc().screen_contains(kNotResponding));
  call.pc().type("{Esc}");
  ASSERT_TRUE(call.at_prompt());
  expect_nothing_dialled(call, timer, serial);
}

TEST(HeldByXoff, WithoutAKeyTheTimeOutEndsTheHeldSendAndTheAlertWaitsForAKey) {
  CallPc call("sim:xoff=1");
  call.start();
  const auto timer = call.vector(0x08), serial = call.vector(0x0C);
  call.pc().type("{F2}1{Enter}");
  // 10 s for the held send, then the other sends give up at once.
  ASSERT_TRUE(call.pc().run_until([&] { return call.pc().screen_contains(kNotResponding); }, 20));
  EXPECT_FALSE(call.pc().screen_contains("Lift receiver"));
  call.pc().wait(30);
  EXPECT_TRUE(call.pc().screen_contains(kNotResponding));
  call.pc().type("x{Esc}");
  ASSERT_TRUE(call.at_prompt());
  expect_nothing_dialled(call, timer, serial);
}

// The modem takes the first dial and answers BUSY, then XOFF after the
// hang-up: the redial cannot be sent, and the call that was dialled is logged.
TEST(HeldByXoff, ARedialThatCannotBeSentEndsTheCallWithTheAlertAndTheDialledCallIsLogged) {
  CallPc call("sim:busy=1,then=silent,xoff=4");
  call.start();
  call.pc().type("{F2}1{Enter}");
  ASSERT_TRUE(call.pc().run_until([&] { return call.pc().screen_contains(kNotResponding); }, 40));
  call.pc().type("x{Esc}");
  ASSERT_TRUE(call.at_prompt());
  EXPECT_EQ(compare_sent(kOpen + kDial + "|ATH0\r", call.sent()), "");
  EXPECT_EQ(call.log(), kLogLine);
}

TEST(CallRefused, APortNumberOutside1To4ShowsAMessageAndTouchesNoPortOrVector) {
  ConfigRecord config = default_config();
  config.log[0] = 'Y';
  config.port[0] = '5';
  AddressBook book = call_book();
  book.config(config);
  CallPc call("sim", book);
  call.start();
  const auto timer = call.vector(0x08), serial = call.vector(0x0C), other = call.vector(0x0B);
  ASSERT_TRUE(call.pc().type("{F2}"));
  EXPECT_TRUE(call.pc().screen_contains("No Serial Port 1-4 Configured -- Press")) << call.pc().screen_utf8();
  call.pc().type("x");
  ASSERT_TRUE(call.pc().type("{F4}"));
  EXPECT_TRUE(call.pc().screen_contains("No Serial Port 1-4 Configured -- Press"));
  call.pc().type("x{Esc}");
  ASSERT_TRUE(call.at_prompt());
  EXPECT_TRUE(call.pc().serial_log().empty());
  EXPECT_EQ(call.vector(0x08), timer);
  EXPECT_EQ(call.vector(0x0C), serial);
  EXPECT_EQ(call.vector(0x0B), other);
  EXPECT_EQ(call.log(), "");
}

// The key help line on row 15 of the pop-up window's interior: screen row 19,
// columns 11-64 (1-based), four blanks either side of its 46 characters.
struct KeyHelpCase {
  const char* name;
  const char* keys;
};
void PrintTo(const KeyHelpCase& c, std::ostream* os) { *os << c.name; }

class KeyHelpAfterACall : public testing::TestWithParam<KeyHelpCase> {};

TEST_P(KeyHelpAfterACall, IsDrawnInThePopUpWindowsColours) {
  CallPc call("sim:then=silent");
  call.start();
  ASSERT_TRUE(call.pc().type(key_script(GetParam().keys)));
  ASSERT_TRUE(call.pc().run_until([&] { return call.pc().screen_contains("Press any key"); }, 20));
  call.pc().type("x");
  ASSERT_TRUE(call.pc().run_until([&] { return call.pc().screen_contains("F2=Dial"); }, 20));
  call.pc().wait(3);
  const std::string help = "    F2=Dial    F4=Manual    F10=Unload    Esc=Quit    ";
  for (std::size_t i = 0; i < help.size(); ++i) {
    const int column = 10 + static_cast<int>(i);
    EXPECT_EQ(call.pc().cell(column, 18), static_cast<std::uint8_t>(help[i])) << column;
    EXPECT_EQ(call.pc().attr(column, 18), 0x1B) << column;  // light cyan on blue
  }
  call.pc().type("{Esc}");
  ASSERT_TRUE(call.at_prompt());
}

INSTANTIATE_TEST_SUITE_P(Dials, KeyHelpAfterACall,
                         testing::Values(KeyHelpCase{"f2", "f2 1 enter"}, KeyHelpCase{"f4", "f4 5 enter"}), CaseName());

class DriverInTheVirtualPc : public testing::TestWithParam<DriverCase> {};

TEST_P(DriverInTheVirtualPc, BehavesAsTheDialerNeeds) {
  const DriverCase& c = GetParam();
  CallPc run(std::string("sim") + (*c.scenario ? ":" : "") + c.scenario);
  EXPECT_EQ(run.pc().run_command(std::string("MODEMTST ") + c.check + " > OUT.TXT", 120), 0);
  std::string out = run.drive().read_file("OUT.TXT");
  std::erase(out, '\r');
  EXPECT_EQ(without_exact_lines(out), c.output);
  if (c.unread_when_held != 0)
    EXPECT_NE(out.find("unread when held: " + std::to_string(c.unread_when_held) + "\n"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Checks, DriverInTheVirtualPc, testing::ValuesIn(driver_cases()), CaseName());

}  // namespace
}  // namespace qvn::test
