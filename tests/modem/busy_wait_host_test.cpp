// The BUSY wait on the host, over a fake PC: which answers of a modem are a
// busy line, in its verbose and numeric forms, and which only restart the
// wait.
#include <gtest/gtest.h>

#include <string>

#include "modem/modem_commands.h"
#include "modem/serial.h"
#include "modem/tick_timer.h"
#include "tests/modem/fake_pc/fake_pc.h"

namespace qvn::test {
namespace {

struct Answer {
  const char* name;
  std::string bytes;
  int result;
};
inline void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }

class BusyWait : public testing::TestWithParam<Answer> {};

// The answer is in the ring when the wait starts; a key waits behind it, so
// that an answer that is no BUSY ends the wait as the user would.
TEST_P(BusyWait, RecognisesEachFormOfBusyAndNothingElse) {
  fake_pc().reset();
  com_port = {0x3F8, 4, 0x0C, 0xFFEF};
  com_setup();
  ring_reset();
  for (char c : GetParam().bytes) fake_pc().receive(static_cast<std::uint8_t>(c));
  fake_pc().key_waiting = true;
  EXPECT_EQ(modem_wait_busy(), GetParam().result);
  com_restore_vector();
}

const Answer kAnswers[] = {
    {"verbose", "\r\nBUSY\r\n", BUSY_VERBOSE},
    {"numeric_between_line_ends", "\r\n7\r\n", BUSY_NUMERIC},
    {"numeric_as_v0_sends_it_first_after_the_dial", "7\r", BUSY_NUMERIC},
    {"numeric_v0_line_after_another_result", "3\r7\r", BUSY_NUMERIC},
    {"numeric_line_after_a_verbose_result", "\r\nNO CARRIER\r\n7\r", BUSY_NUMERIC},
    {"numeric_pattern_among_stray_bytes", "\r\n3\r\n\r\nx7\r\n", BUSY_NUMERIC},
    {"verbose_pattern_among_stray_bytes", "\r\nNO CARRIER\r\nB\r\nBUSY\r\n", BUSY_VERBOSE},
    {"connect_57600_holds_a_7_at_no_line_start", "CONNECT 57600\r", WAIT_ENDED},
    {"numeric_17_is_no_busy", "17\r", WAIT_ENDED},
    {"numeric_77_is_no_busy", "77\r", WAIT_ENDED},
    {"a_7_inside_a_line", "x7\r", WAIT_ENDED},
    {"a_7_without_its_carriage_return", "7", WAIT_ENDED},
    {"a_7_ended_by_a_line_feed_alone", "7\n", WAIT_ENDED},
};

INSTANTIATE_TEST_SUITE_P(Answers, BusyWait, testing::ValuesIn(kAnswers),
                         [](const testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvn::test
