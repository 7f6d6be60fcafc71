#include "modemsim/hayes_modem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvn::modemsim {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The computer's side of the line: it types at 1200 baud and collects what
// the modem answers, with the times.
class Computer {
 public:
  explicit Computer(std::string_view scenario = "", ModemOptions options = {})
      : modem(parse_scenario(scenario).scenario.value(), options) {}

  // Sends text one frame apart from `now` on; returns the time after it.
  Time type(std::string_view text) {
    for (char c : text) {
      collect(now);
      modem.receive(now, static_cast<std::uint8_t>(c));
      now += kFrameTime1200;
    }
    return now;
  }
  // Types a line and gives what the modem answered within 200 ms.
  std::string command(std::string_view text) {
    answer();
    type(text);
    wait(milliseconds(200));
    return answer();
  }
  void wait(Time span) {
    now += span;
    collect(now);
  }
  // What the modem sent since the last call.
  std::string answer() {
    collect(now);
    std::string text;
    for (std::size_t i = taken_; i < received.size(); ++i) text += static_cast<char>(received[i].byte);
    taken_ = received.size();
    return text;
  }

  HayesModem modem;
  Time now{0};
  std::vector<Output> received;

 private:
  void collect(Time until) {
    while (auto o = modem.transmit(until)) received.push_back(*o);
  }
  std::size_t taken_ = 0;
};

TEST(HayesModem, CommandsAnswerAsEchoQuietAndVerboseSay) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    const char* last_answer;  // what the last line gives
  };
  const Case cases[] = {
      {"echo and verbose by default", {"AT\r"}, "AT\r\r\nOK\r\n"},
      {"any case", {"ate0\r", "aT v1 \r"}, "\r\nOK\r\n"},
      {"numeric results", {"ATE0V0\r", "AT\r"}, "0\r"},
      {"quiet", {"ATE0Q1\r", "ATX4\r"}, ""},
      {"error for an unknown command", {"ATE0\r", "ATY1\r"}, "\r\nERROR\r\n"},
      {"error for a numeric unknown command", {"ATE0V0\r", "ATJ\r"}, "4\r"},
      {"S register set and shown in three digits", {"ATE0\r", "ATS7=30S7?\r"}, "\r\n030\r\n\r\nOK\r\n"},
      {"S register out of range", {"ATE0\r", "ATS7=256\r"}, "\r\nERROR\r\n"},
      {"Z restores the profile and ignores the rest of its line", {"ATE0V0\r", "ATZV0Y\r", "AT\r"}, "AT\r\r\nOK\r\n"},
      {"&F restores factory settings", {"ATE0V0\r", "AT&F\r", "AT\r"}, "AT\r\r\nOK\r\n"},
      {"common ampersand settings accepted", {"ATE0\r", "AT&C1&D2&K4\r"}, "\r\nOK\r\n"},
      {"identification", {"ATE0\r", "ATI\r"}, "\r\n1200\r\n\r\nOK\r\n"},
      {"backspace takes a character back", {"ATE0\r", "ATY\bE0\r"}, "\r\nOK\r\n"},
      {"A/ repeats the last line", {"ATE0V0\r", "ATY\r", "A/"}, "4\r"},
      {"noise before AT is ignored", {"ATE0\r", "xyz\rAT\r"}, "\r\nOK\r\n"},
      {"answer without a call", {"ATE0\r", "ATA\r"}, "\r\nNO CARRIER\r\n"},
  };
  for (const auto& c : cases) {
    Computer pc;
    std::string last;
    for (const char* line : c.lines) last = pc.command(line);
    EXPECT_EQ(last, c.last_answer) << c.name;
  }
}

TEST(HayesModem, AnswersArriveAtLineRateAfterTheCommandEnds) {
  Computer pc;
  pc.command("ATE0\r");
  const Time cr = pc.type("AT\r") - kFrameTime1200;  // when the CR arrived
  pc.wait(seconds(1));
  ASSERT_EQ(pc.answer(), "\r\nOK\r\n");
  const auto& r = pc.received;
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(r[r.size() - 6 + i].at, cr + kFrameTime1200 * static_cast<int>(i + 1)) << i;
}

// The default scenario: S6 (2 s) for the dial tone, 190 ms a tone digit, then
// RING every 6 s until the computer sends a character.
TEST(HayesModem, DefaultScenarioRingsEverySixSecondsUntilACharacterHangsUp) {
  Computer pc;
  std::vector<std::string> digits;
  pc.modem.set_dial_observer([&](const Dial& d) { digits.push_back(d.digits + "/" + d.dial_string); });
  pc.command("ATE0\r");
  const Time cr = pc.type("ATDT 555-1234\r") - kFrameTime1200;
  pc.answer();
  EXPECT_EQ(digits, std::vector<std::string>{"5551234/T555-1234"});
  EXPECT_EQ(pc.modem.status().dial_string, "T555-1234");
  const Time dialled = cr + seconds(2) + milliseconds(7 * 190);
  EXPECT_EQ(pc.modem.next_event(), dialled);
  const Time first_ring = dialled + seconds(6);
  pc.wait(first_ring - pc.now + seconds(13));
  EXPECT_EQ(pc.answer(), "\r\nRING\r\n\r\nRING\r\n\r\nRING\r\n");
  pc.type("ATH0\r");
  pc.wait(seconds(1));
  // The A ends the call; "TH0" without an A is no command.
  EXPECT_EQ(pc.answer(), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(pc.modem.status().phase, Phase::kOnHook);
  EXPECT_EQ(pc.modem.status().hang_ups, 0);
  pc.wait(seconds(60));
  EXPECT_EQ(pc.answer(), "");
  EXPECT_EQ(pc.modem.next_event(), kNever);
}

TEST(HayesModem, BusyTwiceThenSilentGivesTwoBusyResultsAndThenNothing) {
  Computer pc("busy=2,then=silent");
  int dials = 0;
  pc.modem.set_dial_observer([&](const Dial&) { ++dials; });
  pc.command("ATE0\r");
  for (const char* expected : {"\r\nBUSY\r\n", "\r\nBUSY\r\n", ""}) {
    pc.answer();
    pc.type("ATDT5551234\r");
    pc.wait(seconds(30));
    EXPECT_EQ(pc.answer(), expected);
    pc.type("ATH0\r");
    pc.wait(seconds(1));
  }
  EXPECT_EQ(dials, 3);
  EXPECT_EQ(pc.modem.status().dials, 3);
  // The third ATH0 came while the modem waited: its A ended the call.
  EXPECT_EQ(pc.modem.status().hang_ups, 2);
  EXPECT_EQ(pc.answer(), "\r\nNO CARRIER\r\n");
}

TEST(HayesModem, EachAnswerComesInTheFormTheSettingsAsk) {
  struct Case {
    const char* scenario;
    const char* init;
    const char* answer;
  };
  const Case cases[] = {
      {"then=busy", "ATE0X4\r", "\r\nBUSY\r\n"},
      {"then=busy", "ATE0V0\r", "7\r"},
      {"then=busy", "ATE0Q1\r", ""},
      {"then=busy", "ATE0X0\r", ""},  // no busy detection: S7 runs out first
      {"then=nocarrier", "ATE0\r", "\r\nNO CARRIER\r\n"},
      {"then=noanswer", "ATE0\r", "\r\nNO ANSWER\r\n"},
      {"then=noanswer", "ATE0V0\r", "8\r"},
      {"then=busy,busy-text=\\r\\nNO CARRIER\\r\\n\\r\\n7\\r\\n", "ATE0\r", "\r\nNO CARRIER\r\n\r\n7\r\n"},
  };
  for (const auto& c : cases) {
    Computer pc(c.scenario);
    pc.command(c.init);
    pc.type("ATD1\r");
    pc.wait(seconds(10));
    EXPECT_EQ(pc.answer(), c.answer) << c.scenario << " " << c.init;
  }
  Computer x0("then=busy");
  x0.command("ATE0X0\r");
  x0.type("ATD1\r");
  x0.wait(seconds(2) + milliseconds(190) + seconds(50) + milliseconds(200));
  EXPECT_EQ(x0.answer(), "\r\nNO CARRIER\r\n");
}

TEST(HayesModem, DialPausesTakeTheirSRegisterTimes) {
  struct Case {
    const char* command;
    Time dialling;
  };
  const Case cases[] = {
      {"ATDT1;\r", seconds(2) + milliseconds(190)},
      {"ATDT9,,1;\r", seconds(2) + milliseconds(190) + seconds(4) + milliseconds(190)},
      {"ATS8=5DT9,1;\r", seconds(2) + milliseconds(190) + seconds(5) + milliseconds(190)},
      {"ATDT9W1;\r", seconds(2) + milliseconds(190) + seconds(2) + milliseconds(190)},
      {"ATDP30;\r", seconds(2) + milliseconds(300 + 750 + 1000 + 750)},
  };
  for (const auto& c : cases) {
    Computer pc;
    pc.command("ATE0\r");
    const Time cr = pc.type(c.command) - kFrameTime1200;
    EXPECT_EQ(pc.modem.next_event(), cr + c.dialling) << c.command;
    pc.wait(c.dialling + seconds(1));
    EXPECT_EQ(pc.answer(), "\r\nOK\r\n") << c.command;
    EXPECT_EQ(pc.modem.status().phase, Phase::kOffHook) << c.command;
  }
}

TEST(HayesModem, XoffFromTheComputerHoldsAFloodAndXonLetsItGoOn) {
  Computer pc("flood=100");
  pc.command("ATE0\r");
  pc.type("ATD;\r");
  pc.wait(milliseconds(300));  // 36 bytes at 1200 baud
  pc.type("\x13");
  pc.wait(seconds(5));
  const std::string before = pc.answer();
  EXPECT_GE(before.size(), 36u);
  EXPECT_LE(before.size(), 38u);
  EXPECT_TRUE(pc.modem.status().held);
  EXPECT_EQ(pc.modem.next_event(), kNever);
  pc.type("\x11");
  pc.wait(seconds(5));
  const std::string after = pc.answer();
  std::string flood;
  for (int i = 0; i < 100; ++i) flood += static_cast<char>('a' + i % 26);
  EXPECT_EQ(before + after, flood + "\r\nOK\r\n");
}

TEST(HayesModem, ScenarioSendsXoffAfterTheNamedCommandAndXonLater) {
  Computer pc("xoff=2,xon=1.5");
  pc.command("ATE0\r");
  const Time cr = pc.type("AT\r") - kFrameTime1200;
  pc.wait(seconds(3));
  EXPECT_EQ(pc.answer(), "\r\nOK\r\n\x13\x11");
  EXPECT_EQ(pc.received.back().at, cr + milliseconds(1500) + kFrameTime1200);
  pc.modem.send_bytes(pc.now, "\x13");
  pc.modem.send_flood(pc.now, 3);
  pc.wait(seconds(1));
  EXPECT_EQ(pc.answer(),
            "\x13"
            "abc");
}

TEST(HayesModem, WithoutFlowControlXonAndXoffAreOrdinaryCharacters) {
  Computer pc("", ModemOptions{.byte_time = kFrameTime1200, .flow_control = false});
  pc.command("ATE1\r");
  pc.type(
      "\x13"
      "AT\r");
  pc.wait(seconds(1));
  EXPECT_EQ(pc.answer(),
            "\x13"
            "AT\r\r\nOK\r\n");
  EXPECT_FALSE(pc.modem.status().held);
}

}  // namespace
}  // namespace qvn::modemsim
