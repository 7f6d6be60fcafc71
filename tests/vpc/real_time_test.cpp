#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vpc/testing/guest_programs.h"

namespace qvn::vpc::test {
namespace {

using namespace vpc::testing;

// A CPU kept busy while the guest waits would run tens of millions of
// instructions in this time; a sleeping one runs a few per timer tick.
constexpr std::uint64_t kIdleInstructionCeiling = 200'000;

TEST(RealTime, WaitingGuestSleepsAndAKeyFromAnotherThreadWakesIt) {
  Machine m(keys_config(ClockMode::kRealTime));
  std::thread typist([&m] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    m.key_press(0x1E);
    m.key_release(0x1E);
  });
  const bool got = m.run_for(3, [&m] { return m.memory().read16(at(kKeyCount)) >= 1; });
  typist.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(keys_read(m), std::vector<std::uint16_t>{0x1E61});
  EXPECT_LT(m.instructions_executed(), kIdleInstructionCeiling);
  EXPECT_GT(m.key_waits(), 0u);
}

TEST(RealTime, PollingGuestSleepsInTheKeyboardBios) {
  // INT 16h 01h in a loop: each empty peek is an idle call.
  std::vector<Call> peeks(2000, Call{0x16, 0x0100});
  MachineConfig c = call_list_config();
  c.clock_mode = ClockMode::kRealTime;
  Machine rt(c);
  write_calls(rt, peeks);
  rt.run_for(0.3);
  EXPECT_LT(rt.memory().read16(at(kCallCount)), 2000) << "the peeks were spread over the time";
  EXPECT_GT(rt.key_waits(), 0u);
  EXPECT_LT(rt.instructions_executed(), kIdleInstructionCeiling);
}

}  // namespace
}  // namespace qvn::vpc::test
