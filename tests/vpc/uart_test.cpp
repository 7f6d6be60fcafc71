#include <gtest/gtest.h>

#include <deque>
#include <utility>
#include <vector>

#include "vpc/devices/uart.h"

namespace qvn::vpc::test {
namespace {

constexpr std::uint16_t kBase = Uart::kCom1;

// A far end that records what it got and hands over what a test queues.
class FakeLine final : public serial::SerialLine {
 public:
  bool write(std::uint8_t byte, Cycles now) override {
    sent.push_back({byte, now});
    return !full;
  }
  bool take_overrun() override { return std::exchange(overrun, false); }
  std::optional<std::uint8_t> read(Cycles) override {
    if (queued.empty()) return std::nullopt;
    const std::uint8_t b = queued.front();
    queued.pop_front();
    return b;
  }
  std::uint8_t inputs() const override { return in; }
  void set_outputs(bool d, bool r, Cycles) override {
    dtr = d;
    rts = r;
  }
  void set_format(const serial::SerialFormat& f) override { formats.push_back(f); }
  std::string status() const override { return {}; }
  std::string name() const override { return "fake"; }

  struct Sent {
    std::uint8_t byte;
    Cycles at;
  };
  std::vector<Sent> sent;
  std::deque<std::uint8_t> queued;
  std::vector<serial::SerialFormat> formats;
  std::uint8_t in = 0;
  bool dtr = false, rts = false;
  bool full = false;     // drops what it is sent
  bool overrun = false;  // lost bytes for the PC
};

class UartTest : public ::testing::Test {
 protected:
  void set_time(Cycles t) {
    now_ = t;
    uart_.advance(t);
  }
  // As the machine does: every event in between is met on time.
  void run_to(Cycles t) {
    set_time(now_);
    while (uart_.next_event() <= t) set_time(uart_.next_event());
    set_time(t);
  }
  void program(std::uint16_t divisor, std::uint8_t lcr) {
    out(Uart::kLineControl, Uart::kLcrDlab);
    out(Uart::kData, static_cast<std::uint8_t>(divisor));
    out(Uart::kInterruptEnable, static_cast<std::uint8_t>(divisor >> 8));
    out(Uart::kLineControl, lcr);
  }
  std::uint8_t in(std::uint16_t reg) { return uart_.read_port(static_cast<std::uint16_t>(kBase + reg)); }
  void out(std::uint16_t reg, std::uint8_t v) { uart_.write_port(static_cast<std::uint16_t>(kBase + reg), v); }

  Cycles now_ = 0;
  VirtualClock clock_{ClockMode::kDeterministic, [this] { return now_; }};
  FakeLine line_;
  Uart uart_{clock_, kBase, line_};
};

TEST_F(UartTest, DivisorLatchSharesTheDataAndEnablePortsAndSetsTheFormat) {
  out(Uart::kInterruptEnable, 0x05);
  program(96, 0x03);
  EXPECT_EQ(in(Uart::kInterruptEnable), 0x05) << "the divisor's high byte is not IER";
  out(Uart::kLineControl, 0x83);
  EXPECT_EQ(in(Uart::kData), 0x60);
  EXPECT_EQ(in(Uart::kInterruptEnable), 0x00);
  out(Uart::kLineControl, 0x1B);
  ASSERT_FALSE(line_.formats.empty());
  const serial::SerialFormat f = line_.formats.back();
  EXPECT_EQ(f.baud(), 1200u);
  EXPECT_EQ(f.data_bits, 8);
  EXPECT_EQ(f.parity, 'E');
  EXPECT_EQ(f.stop_bits, 1);
  EXPECT_EQ(in(Uart::kScratch), 0x00);
  out(Uart::kScratch, 0xA5);
  EXPECT_EQ(in(Uart::kScratch), 0xA5);
}

TEST_F(UartTest, ByteTimeFollowsTheRateAndTheFrame) {
  struct Case {
    std::uint16_t divisor;
    std::uint8_t lcr;
    double bits;
  } cases[] = {
      {96, 0x03, 10},     // 1200 8N1
      {12, 0x1A, 10},     // 9600 7E1
      {96, 0x0F, 12},     // 8O2
      {1047, 0x04, 7.5},  // 110 bit/s, 5 bits, 1.5 stop bits
      {1, 0x07, 11},      // 115200 8N2
  };
  for (const auto& c : cases) {
    program(c.divisor, c.lcr);
    const double seconds = c.bits * c.divisor * 16 / 1'843'200.0;
    EXPECT_NEAR(static_cast<double>(uart_.frame_units()) / 3'686'400.0, seconds, 1e-12)
        << "divisor " << c.divisor << " LCR " << int(c.lcr);
  }
}

TEST_F(UartTest, TransmitterSendsAtTheLineRateWithoutDrift) {
  program(96, 0x03);
  // A program polling THR empty: 120 bytes take exactly one second at 1200 8N1.
  int written = 0;
  for (Cycles t = 0; written < 120 || !line_.sent.empty() && line_.sent.size() < 120; t += 100) {
    set_time(t);
    if (written < 120 && (in(Uart::kLineStatus)&Uart::kLsrThrEmpty))
      out(Uart::kData, static_cast<std::uint8_t>(written++));
    if (t > 2 * kCyclesPerSecond) break;
  }
  ASSERT_EQ(line_.sent.size(), 120u);
  EXPECT_EQ(line_.sent[0].at, 33334u) << "the first byte ends 1/120 s after it was written";
  EXPECT_EQ(line_.sent[119].at, kCyclesPerSecond);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(line_.sent[i].byte, i);
}

TEST_F(UartTest, HoldingAndShiftRegisterStatesShowInLineStatus) {
  program(96, 0x03);
  EXPECT_EQ(in(Uart::kLineStatus), 0x60);
  out(Uart::kData, 'A');
  EXPECT_EQ(in(Uart::kLineStatus), 0x20) << "A moved into the shift register; THR is free";
  out(Uart::kData, 'T');
  EXPECT_EQ(in(Uart::kLineStatus), 0x00) << "T waits in THR";
  set_time(33333);
  EXPECT_TRUE(line_.sent.empty());
  set_time(33334);
  ASSERT_EQ(line_.sent.size(), 1u);
  EXPECT_EQ(in(Uart::kLineStatus), 0x20);
  set_time(66667);
  ASSERT_EQ(line_.sent.size(), 2u);
  EXPECT_EQ(line_.sent[1].byte, 'T');
  EXPECT_EQ(in(Uart::kLineStatus), 0x60);
}

TEST_F(UartTest, ReceiverTakesOneByteAFrameAndOverrunsWhenNotRead) {
  program(96, 0x03);
  line_.queued = {'O', 'K', '\r'};
  set_time(0);
  EXPECT_EQ(in(Uart::kLineStatus)&Uart::kLsrDataReady, 0) << "the first byte is still on the wire";
  EXPECT_EQ(uart_.next_event(), 33334u);
  set_time(33334);
  EXPECT_EQ(in(Uart::kLineStatus)&0x03, Uart::kLsrDataReady);
  EXPECT_EQ(in(Uart::kData), 'O');
  EXPECT_EQ(in(Uart::kLineStatus)&Uart::kLsrDataReady, 0);
  run_to(kCyclesPerSecond);  // K and CR arrive unread
  EXPECT_EQ(in(Uart::kLineStatus)&0x03, Uart::kLsrDataReady | Uart::kLsrOverrun);
  EXPECT_EQ(in(Uart::kLineStatus)&Uart::kLsrOverrun, 0) << "reading LSR clears the error";
  EXPECT_EQ(in(Uart::kData), '\r') << "the newer byte overwrote K";
}

// The line's own queues are bounded: bytes it lost for the PC show as an
// overrun with the next byte, and a byte it could not take shows to the
// monitor (and so in the serial log) as dropped.
TEST_F(UartTest, LossesOfTheLineShowAsOverrunAndAsDroppedBytes) {
  program(96, 0x03);
  std::vector<std::pair<Uart::Direction, std::uint8_t>> seen;
  uart_.set_monitor([&](Uart::Direction d, std::uint8_t b, Cycles) { seen.emplace_back(d, b); });
  line_.queued = {'A'};
  line_.overrun = true;
  run_to(kCyclesPerSecond / 10);
  EXPECT_EQ(in(Uart::kLineStatus)&0x03, Uart::kLsrDataReady | Uart::kLsrOverrun);
  EXPECT_EQ(in(Uart::kData), 'A');
  line_.queued = {'B'};
  run_to(2 * kCyclesPerSecond / 10);
  EXPECT_EQ(in(Uart::kLineStatus)&0x03, Uart::kLsrDataReady) << "no loss, no overrun";

  out(Uart::kData, 'x');
  run_to(3 * kCyclesPerSecond / 10);
  line_.full = true;
  out(Uart::kData, 'y');
  run_to(4 * kCyclesPerSecond / 10);
  using D = Uart::Direction;
  const std::vector<std::pair<D, std::uint8_t>> expected = {
      {D::kReceived, 'A'}, {D::kReceived, 'B'}, {D::kSent, 'x'}, {D::kDropped, 'y'}};
  EXPECT_EQ(seen, expected);
}

TEST_F(UartTest, InterruptIdentificationTakesTheHighestSourceAndEachResetsItsOwnWay) {
  program(96, 0x03);
  out(Uart::kModemControl, Uart::kMcrOut2);
  EXPECT_EQ(in(Uart::kInterruptId), Uart::kIirNone);
  EXPECT_FALSE(uart_.irq_asserted());
  out(Uart::kInterruptEnable, 0x0F);
  EXPECT_TRUE(uart_.irq_asserted()) << "THR empty is raised by enabling it";
  line_.in = serial::kInputCts;
  line_.queued = {'a', 'b'};
  run_to(kCyclesPerSecond);  // 'a' completed and 'b' overran it
  EXPECT_EQ(in(Uart::kInterruptId), Uart::kIirLineStatus);
  EXPECT_EQ(in(Uart::kLineStatus)&Uart::kLsrOverrun, Uart::kLsrOverrun);
  EXPECT_EQ(in(Uart::kInterruptId), Uart::kIirReceived);
  in(Uart::kData);
  EXPECT_EQ(in(Uart::kInterruptId), Uart::kIirTransmitEmpty);
  EXPECT_EQ(in(Uart::kInterruptId), Uart::kIirModemStatus) << "reading IIR cleared THR empty";
  EXPECT_EQ(in(Uart::kModemStatus), serial::kInputCts | Uart::kMsrDeltaCts);
  EXPECT_EQ(in(Uart::kInterruptId), Uart::kIirNone);
  EXPECT_FALSE(uart_.irq_asserted());

  out(Uart::kData, 'x');
  EXPECT_EQ(in(Uart::kInterruptId), Uart::kIirTransmitEmpty) << "the byte went to the shift register at once";
  out(Uart::kData, 'y');
  EXPECT_EQ(in(Uart::kInterruptId), Uart::kIirNone) << "writing THR clears it";
}

TEST_F(UartTest, Out2GatesTheRequestToTheBus) {
  program(96, 0x03);
  out(Uart::kInterruptEnable, Uart::kIerReceived);
  line_.queued = {'R'};
  run_to(kCyclesPerSecond);
  EXPECT_EQ(in(Uart::kInterruptId), Uart::kIirReceived);
  EXPECT_FALSE(uart_.irq_asserted());
  out(Uart::kModemControl, Uart::kMcrDtr | Uart::kMcrRts | Uart::kMcrOut2);
  EXPECT_TRUE(uart_.irq_asserted());
  EXPECT_TRUE(line_.dtr && line_.rts);
  in(Uart::kData);
  EXPECT_FALSE(uart_.irq_asserted());
}

TEST_F(UartTest, LoopbackFeedsTheReceiverAndMirrorsTheControlBits) {
  program(96, 0x03);
  line_.in = serial::kInputDcd | serial::kInputDsr;
  set_time(0);
  in(Uart::kModemStatus);
  out(Uart::kInterruptEnable, Uart::kIerReceived);
  out(Uart::kModemControl, Uart::kMcrLoop | Uart::kMcrOut2 | Uart::kMcrDtr);
  EXPECT_FALSE(line_.dtr) << "the line sees DTR off in loopback";
  EXPECT_EQ(in(Uart::kModemStatus), serial::kInputDsr | serial::kInputDcd) << "DTR as DSR, OUT2 as DCD; no delta";
  out(Uart::kModemControl, Uart::kMcrLoop | Uart::kMcrOut2 | Uart::kMcrDtr | Uart::kMcrOut1);
  out(Uart::kModemControl, Uart::kMcrLoop | Uart::kMcrOut2 | Uart::kMcrDtr);
  EXPECT_EQ(in(Uart::kModemStatus), serial::kInputDsr | serial::kInputDcd | Uart::kMsrTrailingRi);
  line_.queued = {'L'};
  out(Uart::kData, 0x5A);
  set_time(kCyclesPerSecond);
  EXPECT_TRUE(line_.sent.empty());
  EXPECT_EQ(in(Uart::kInterruptId), Uart::kIirReceived);
  EXPECT_FALSE(uart_.irq_asserted()) << "the OUT2 pin is held inactive in loopback";
  EXPECT_EQ(in(Uart::kData), 0x5A);
  EXPECT_EQ(line_.queued.size(), 1u) << "the line's byte waits for the end of loopback";
}

TEST_F(UartTest, ModemStatusDeltasLatchUntilRead) {
  out(Uart::kInterruptEnable, Uart::kIerModemStatus);
  out(Uart::kModemControl, Uart::kMcrOut2);
  line_.in = serial::kInputRi | serial::kInputDcd;
  set_time(10);
  EXPECT_EQ(in(Uart::kModemStatus), serial::kInputRi | serial::kInputDcd | Uart::kMsrDeltaDcd)
      << "the ring's start sets no delta";
  EXPECT_FALSE(uart_.irq_asserted());
  line_.in = serial::kInputDcd;
  set_time(20);
  EXPECT_TRUE(uart_.irq_asserted());
  line_.in = 0;
  set_time(30);
  EXPECT_EQ(in(Uart::kModemStatus), Uart::kMsrTrailingRi | Uart::kMsrDeltaDcd);
  EXPECT_EQ(in(Uart::kModemStatus), 0x00);
}

}  // namespace
}  // namespace qvn::vpc::test
