#include "modemsim/scenario.h"

#include <gtest/gtest.h>

namespace qvn::modemsim {
namespace {

using std::chrono::milliseconds;

struct GoodCase {
  const char* text;
  Scenario expected;
};

Scenario make(auto&& fill) {
  Scenario s;
  fill(s);
  return s;
}

TEST(ModemScenario, ParsesEveryItemAndKeepsDefaultsForTheRest) {
  const GoodCase cases[] = {
      {"", Scenario{}},
      {"busy=2,then=silent", make([](Scenario& s) { s.busy_count = 2, s.then = Answer::kSilent; })},
      {"then=nocarrier", make([](Scenario& s) { s.then = Answer::kNoCarrier; })},
      {"then=noanswer,busy=0", make([](Scenario& s) { s.then = Answer::kNoAnswer; })},
      {"then=busy", make([](Scenario& s) { s.then = Answer::kBusy; })},
      {"busy-text=\\r\\nNO CARRIER\\r\\n\\x2C\\\\\\r\\n7\\r\\n",
       make([](Scenario& s) { s.busy_text = "\r\nNO CARRIER\r\n,\\\r\n7\r\n"; })},
      {"flood=1000,xoff=3,xon=2.5",
       make([](Scenario& s) { s.flood_bytes = 1000, s.xoff_after_command = 3, s.xon_delay = milliseconds(2500); })},
      {"busy=1,on-dial=notify-send a,b \"$QVN_DIAL_NUMBER\"",
       make([](Scenario& s) { s.busy_count = 1, s.on_dial = "notify-send a,b \"$QVN_DIAL_NUMBER\""; })},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_scenario(c.text);
    ASSERT_TRUE(parsed.scenario) << c.text << ": " << parsed.error;
    EXPECT_EQ(*parsed.scenario, c.expected) << c.text;
  }
}

TEST(ModemScenario, RejectsBadTextWithAMessageNamingTheItem) {
  const std::pair<const char*, const char*> cases[] = {
      {"busy", "\"busy\" is not KEY=VALUE"},
      {"busy=-1", "busy=-1 needs a count"},
      {"busy=2x", "busy=2x needs a count"},
      {"then=engaged", "then=engaged is not one of"},
      {"colour=red", "unknown item \"colour=red\""},
      {"busy-text=\\q", "bad escape"},
      {"busy-text=\\x4", "bad escape"},
      {"xon=1", "xon= needs xoff="},
      {"xoff=1,xon=soon", "needs seconds"},
      {"on-dial=", "needs a command"},
  };
  for (const auto& [text, message] : cases) {
    const auto parsed = parse_scenario(text);
    EXPECT_FALSE(parsed.scenario) << text;
    EXPECT_NE(parsed.error.find(message), std::string::npos) << text << " gave: " << parsed.error;
  }
}

TEST(ModemScenario, BusyCountsTheFirstDialsThenTheFollowingAnswer) {
  const auto s = parse_scenario("busy=2,then=silent").scenario.value();
  EXPECT_EQ(s.answer_for(1), Answer::kBusy);
  EXPECT_EQ(s.answer_for(2), Answer::kBusy);
  EXPECT_EQ(s.answer_for(3), Answer::kSilent);
  EXPECT_EQ(s.answer_for(9), Answer::kSilent);
}

}  // namespace
}  // namespace qvn::modemsim
