#include <gtest/gtest.h>

#include "vpc/testing/guest_programs.h"
#include "vpc/core/date_time.h"
#include "vpc/core/virtual_clock.h"
#include "vpc/devices/pit.h"

namespace qvn::vpc::test {
namespace {

using namespace vpc::testing;

constexpr std::uint32_t kBiosTicks = 0x46C;
constexpr std::uint16_t kHookCount = 0x0700;

TEST(Pit, ChannelZeroPeriodsFollowTheDivisor) {
  std::uint64_t instructions = 0;
  VirtualClock clock(ClockMode::kDeterministic, [&] { return instructions; });
  Pit pit(clock);
  pit.reset();
  instructions = 10 * kCyclesPerSecond;
  EXPECT_EQ(pit.take_periods(clock.now()), 182u) << "divisor 65536: 18.2 Hz";

  // Mode 2, low then high byte: divisor 1193, about 1000 Hz.
  pit.write_port(Pit::kControlPort, 0x34);
  pit.write_port(Pit::kChannel0Port, 1193 & 0xFF);
  EXPECT_EQ(pit.next_event(), kNever) << "the channel waits for the whole count";
  pit.write_port(Pit::kChannel0Port, 1193 >> 8);
  const Cycles start = clock.now();
  instructions += kCyclesPerSecond;
  EXPECT_EQ(pit.take_periods(clock.now()), 1000u);
  EXPECT_EQ(pit.take_periods(clock.now()), 0u) << "periods are reported once";
  EXPECT_GT(pit.next_event(), clock.now());
  EXPECT_LE(pit.next_event() - start, kCyclesPerSecond + kCyclesPerSecond / 1000 + 1);

  // Latched counts run down at the input clock: 100 us are 119 clocks.
  auto latched = [&] {
    pit.write_port(Pit::kControlPort, 0x00);
    const int low = pit.read_port(Pit::kChannel0Port);
    instructions += 7;  // the count read is the one latched, whatever the time of the second read
    return low | pit.read_port(Pit::kChannel0Port) << 8;
  };
  instructions = start + 100;
  const int first = latched();
  instructions = start + 500;
  const int second = latched();
  EXPECT_LE(first, 1193);
  EXPECT_NEAR(first - second, 119, 1);
}

TEST(Timer, TicksAt18Point2HertzInVirtualTimeAndCallsInt1Ch) {
  Machine m(ticks_config());
  const std::uint32_t before = m.memory().read32(kBiosTicks);
  m.run_for(10);
  EXPECT_DOUBLE_EQ(m.virtual_seconds(), 10.0);
  const std::uint32_t ticks = m.memory().read32(kBiosTicks) - before;
  EXPECT_GE(ticks, 181u);
  EXPECT_LE(ticks, 183u);
  EXPECT_EQ(m.memory().read16(at(kHookCount)), ticks) << "one INT 1Ch per tick";
  EXPECT_LT(m.instructions_executed(), 100'000u) << "a halted CPU skips the time to the next tick";
}

TEST(Timer, ProgramsCanReprogramTheRateOrMaskTheTimer) {
  {
    Machine m(ticks_config());
    m.memory().write16(at(0x0706), 11932);  // 100 Hz
    m.run_for(1);
    EXPECT_NEAR(m.memory().read16(at(kHookCount)), 100, 1);
  }
  {
    Machine m(ticks_config());
    m.memory().write16(at(0x0704), 0x01FF);  // every line masked
    const std::uint32_t before = m.memory().read32(kBiosTicks);
    m.run_for(1);
    EXPECT_EQ(m.memory().read16(at(kHookCount)), 0);
    EXPECT_EQ(m.memory().read32(kBiosTicks), before);
  }
}

TEST(Timer, ClockServicesReadTheVirtualClockInBcdAndPassMidnight) {
  MachineConfig c = call_list_config();
  c.clock_start = DateTime{2024, 2, 28, 23, 59, 59, 0};
  Machine m(c);
  write_calls(m, {
                     {0x1A, 0x0000},  // 0: ticks
                     {0x1A, 0x0200},  // 1: time
                     {0x1A, 0x0400},  // 2: date
                     {0x1A, 0x0300},  // 3: setting the clock chip
                     {0x15, 0x8800},  // 4: INT 15h is not supported
                     {0x16, 0x0000},  // 5: waits for a key while midnight passes
                     {0x1A, 0x0000},  // 6: ticks, midnight flag
                     {0x1A, 0x0000},  // 7: the flag was cleared by the read
                     {0x1A, 0x0400},  // 8: date
                 });
  m.run_for(2);
  m.key_press(0x39);
  m.key_release(0x39);
  m.run_for(1);
  const auto r = returned(m, 9);
  ASSERT_TRUE(r[8].done);
  EXPECT_NEAR(static_cast<double>((std::uint32_t{r[0].cx} << 16) | r[0].dx), 0x1800B0 - 16, 1);
  EXPECT_EQ(r[0].al(), 0);
  EXPECT_EQ(r[1].cx, 0x2359);
  EXPECT_EQ(r[1].dx, 0x5900);
  EXPECT_FALSE(r[1].carry());
  EXPECT_EQ(r[2].cx, 0x2024);
  EXPECT_EQ(r[2].dx, 0x0228);
  EXPECT_TRUE(r[3].carry());
  EXPECT_TRUE(r[4].carry());
  EXPECT_EQ(r[4].ah(), 0x86);
  EXPECT_EQ(r[6].al(), 1) << "midnight passed";
  EXPECT_LT((std::uint32_t{r[6].cx} << 16) | r[6].dx, 40u) << "the count started again";
  EXPECT_EQ(r[7].al(), 0);
  EXPECT_EQ(r[8].dx, 0x0229) << "a leap day";
}

TEST(DateTime, AdvancesAcrossMidnightMonthsAndLeapDays) {
  struct Case {
    DateTime from;
    std::uint64_t hundredths;
    DateTime to;
  };
  const Case cases[] = {
      {{2024, 2, 28, 23, 59, 59, 50}, 60, {2024, 2, 29, 0, 0, 0, 10}},
      {{2023, 2, 28, 23, 59, 59, 50}, 60, {2023, 3, 1, 0, 0, 0, 10}},
      {{2026, 12, 31, 12, 0, 0, 0}, 12ull * 3600 * 100, {2027, 1, 1, 0, 0, 0, 0}},
      {{2026, 1, 1, 0, 0, 0, 0}, 366ull * 24 * 3600 * 100 + 123, {2027, 1, 2, 0, 0, 1, 23}},
  };
  for (const Case& c : cases) EXPECT_EQ(advanced(c.from, c.hundredths), c.to);
  EXPECT_FALSE(is_valid({2023, 2, 29}));
  EXPECT_FALSE(is_valid({2026, 13, 1}));
  EXPECT_TRUE(is_valid({2024, 2, 29, 23, 59, 59, 99}));
  MachineConfig bad = ticks_config();
  bad.clock_start = {2026, 4, 31};
  EXPECT_THROW(Machine{bad}, std::invalid_argument);
}

}  // namespace
}  // namespace qvn::vpc::test
