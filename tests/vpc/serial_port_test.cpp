// The serial ports in the machine: where the BIOS lists them, and a program
// that talks to the simulated modem through COM1's interrupt.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vpc/testing/guest_programs.h"
#include "vpc/serial/line_spec.h"
#include "vpc/serial/sim_line.h"

namespace qvn::vpc::test {
namespace {

using namespace vpc::testing;

constexpr std::uint16_t kReceived = 0x0700;
constexpr std::uint16_t kTicks = 0x0702;
constexpr std::uint16_t kBytes = 0x0800;
constexpr std::uint16_t kText = 0x0900;

std::shared_ptr<serial::SimLine> sim(const std::string& scenario = {}) {
  const auto parsed = modemsim::parse_scenario(scenario);
  return std::make_shared<serial::SimLine>(*parsed.scenario, scenario);
}

struct Call {
  explicit Call(std::shared_ptr<serial::SimLine> line, const std::string& text)
      : line_(line), machine_([&] {
          MachineConfig c = program_config(kModemCallImage);
          c.serial_lines[0] = line;
          return c;
        }()) {
    machine_.memory().write(at(kText), std::span(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1));
    machine_.set_serial_monitor([this](const serial::SerialByte& b) { log.push_back(b); });
  }
  std::string received() const {
    std::string s;
    for (int i = 0; i < machine_.memory().read16(at(kReceived)); ++i)
      s += static_cast<char>(machine_.memory().read8(at(static_cast<std::uint16_t>(kBytes + i))));
    return s;
  }
  std::shared_ptr<serial::SimLine> line_;
  Machine machine_;
  std::vector<serial::SerialByte> log;
};

TEST(SerialPorts, TheBiosListsThePresentUartsInAddressOrderAndCountsThem) {
  MachineConfig c = ticks_config();
  c.serial_lines[1] = std::make_shared<serial::UnpluggedLine>();
  c.serial_lines[3] = std::make_shared<serial::UnpluggedLine>();
  Machine m(c);
  EXPECT_EQ(m.memory().read16(0x400), 0x2F8);
  EXPECT_EQ(m.memory().read16(0x402), 0x2E8);
  EXPECT_EQ(m.memory().read16(0x404), 0);
  EXPECT_EQ((m.memory().read16(0x410) >> 9) & 7, 2);
  EXPECT_FALSE(m.has_serial_port(1));
  EXPECT_TRUE(m.has_serial_port(2));

  Machine none(ticks_config());
  EXPECT_EQ(none.memory().read16(0x400), 0);
  EXPECT_EQ((none.memory().read16(0x410) >> 9) & 7, 0);
}

TEST(SerialPorts, AProgramTalksToTheModemAtTheLineRateAndTheClockStaysExact) {
  Call call(sim(), "AT\r");
  call.machine_.run_for(10);
  EXPECT_EQ(call.received(), "AT\r\r\nOK\r\n") << "the echo, then the verbose result";
  ASSERT_EQ(call.log.size(), 12u);
  std::string sent;
  std::vector<Cycles> sent_at;
  for (const auto& b : call.log) {
    if (!b.sent) continue;
    sent += static_cast<char>(b.byte);
    sent_at.push_back(b.at);
  }
  EXPECT_EQ(sent, "AT\r");
  // Back to back at 1200 bit/s 8N1: 1/120 s a byte, both ways.
  EXPECT_NEAR(static_cast<double>(sent_at[2] - sent_at[0]), 2.0 * kCyclesPerSecond / 120, 1.0);
  for (std::size_t i = 4; i < call.log.size(); ++i) {
    if (call.log[i].sent || call.log[i - 1].sent) continue;
    EXPECT_NEAR(static_cast<double>(call.log[i].at - call.log[i - 1].at), kCyclesPerSecond / 120.0, 1.0) << i;
  }
  EXPECT_EQ(call.machine_.memory().read16(at(kTicks)), 182) << "INT 08h as without the serial traffic";
  EXPECT_TRUE(call.machine_.serial_busy()) << "the program's handler holds the port";
}

TEST(SerialPorts, ABusyLineAnswersBusyAndTheModemGoesBackOnHook) {
  Call call(sim("busy=1"), "ATE0V0X4\rATDT5551234\r");
  call.machine_.run_for(1);
  EXPECT_TRUE(call.line_->in_call());
  EXPECT_EQ(call.line_->status(), "ATDT5551234 - dialling");
  call.machine_.run_for(20);
  EXPECT_FALSE(call.line_->in_call());
  EXPECT_EQ(call.received(), "ATE0V0X4\r0\r7\r") << "the first line echoed, then numeric OK and BUSY";
}

}  // namespace
}  // namespace qvn::vpc::test
