// The serial driver's logic on the host, over a fake PC: the receive
// handler's ring, its flow control and its bounded wait for the transmitter,
// and the exact register sequence of the set-up.
#include <gtest/gtest.h>

#include <dos.h>

#include "modem/serial.h"
#include "modem/tick_timer.h"
#include "tests/modem/fake_pc/fake_pc.h"

namespace qvn::test {
namespace {

class SerialDriver : public testing::Test {
 protected:
  void SetUp() override {
    fake_pc().reset();
    com_port = {0x3F8, 4, 0x0C, 0xFFEF};
    xoff_sent = 0;
    peer_paused = 0;
    com_setup();
    ring_reset();
    fake_pc().accesses.clear();
    fake_pc().transmitted.clear();  // the divisor went through the data port
    fake_pc().line_status_reads = 0;
  }
  void TearDown() override { com_restore_vector(); }

  static void receive(int count, int first = 0) {
    for (int i = 0; i < count; ++i) fake_pc().receive(static_cast<std::uint8_t>('a' + (first + i) % 26));
  }
};

TEST_F(SerialDriver, TheByteThatMakes769UnreadSendsOneXoffAndReadingDownTo255SendsXon) {
  receive(768);
  EXPECT_EQ(fake_pc().transmitted, "");
  receive(1, 768);
  EXPECT_EQ(fake_pc().transmitted, "\x13");
  EXPECT_EQ(xoff_sent, 1);
  receive(100, 769);
  EXPECT_EQ(fake_pc().transmitted, "\x13");
  while (receive_ring.unread_count > 256) com_read();
  EXPECT_EQ(fake_pc().transmitted, "\x13");
  com_read();  // 256 to 255
  EXPECT_EQ(fake_pc().transmitted, "\x13\x11");
  EXPECT_EQ(xoff_sent, 0);
}

TEST_F(SerialDriver, XonAndXoffFromTheModemSwitchThePauseAndNeverEnterTheRing) {
  fake_pc().receive(0x13);
  EXPECT_EQ(peer_paused, 1);
  EXPECT_TRUE(ring_empty());
  fake_pc().receive(0x11);
  EXPECT_EQ(peer_paused, 0);
  fake_pc().receive(0xC1);
  EXPECT_EQ(com_read(), -63);
}

TEST_F(SerialDriver, TheRingWrapsInOrderAndDropsBytesRatherThanOverwriteUnreadOnes) {
  // Around the end: 1000 stored and read, then 500 more.
  receive(1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(com_read(), 'a' + i % 26);
  receive(500, 1000);
  for (int i = 1000; i < 1500; ++i) ASSERT_EQ(com_read(), 'a' + i % 26) << i;
  EXPECT_TRUE(ring_empty());
  // Full: 1023 kept, the rest dropped, and the ring does not look empty.
  receive(1100, 0);
  EXPECT_EQ(receive_ring.unread_count, 1023);
  EXPECT_FALSE(ring_empty());
  for (int i = 0; i < 1023; ++i) ASSERT_EQ(com_read(), 'a' + i % 26) << i;
  EXPECT_TRUE(ring_empty());
}

TEST_F(SerialDriver, TheReceiveHandlerGivesUpABusyTransmitterAndSendsItsXoffWithALaterByte) {
  fake_pc().transmitter_empty = false;
  receive(769);
  EXPECT_EQ(fake_pc().transmitted, "");
  EXPECT_EQ(xoff_sent, 0);
  EXPECT_EQ(fake_pc().line_status_reads, 10000);
  fake_pc().transmitter_empty = true;
  receive(1, 769);
  EXPECT_EQ(fake_pc().transmitted, "\x13");
  EXPECT_EQ(receive_ring.unread_count, 770);
}

TEST_F(SerialDriver, ASendHeldByXoffEndsWhenAKeyWaitsAndLaterSendsEndAtOnceUntilXon) {
  fake_pc().receive(0x13);
  fake_pc().key_waiting = true;
  EXPECT_EQ(com_send('A'), 0);
  fake_pc().key_waiting = false;
  EXPECT_EQ(com_send('B'), 0);
  EXPECT_EQ(fake_pc().transmitted, "");
  fake_pc().receive(0x11);
  EXPECT_EQ(com_send('C'), 1);
  EXPECT_EQ(fake_pc().transmitted, "C");
}

TEST(SerialSetup, ProgramsTheUartAndPicInOrderAndTouchesNothingWithoutAPort) {
  fake_pc().reset();
  fake_pc().pic_mask = 0xB8;
  com_port = {0x3F8, 4, 0x0C, 0xFFEF};
  const FarPtr before = getvect(0x0C);
  com_setup();
  const std::vector<PortAccess> expected = {
      {'w', 0x3FB, 0x83}, {'w', 0x3F8, 0x60}, {'w', 0x3F9, 0x00}, {'w', 0x3FB, 0x03}, {'r', 0x3FC, 0x00},
      {'w', 0x3FC, 0x0B}, {'r', 0x21, 0xB8},  {'w', 0x21, 0xA8},  {'w', 0x3F9, 0x01}, {'w', 0x20, 0x20},
      {'r', 0x3F8, 0x00}, {'r', 0x3FA, 0x00}, {'r', 0x3FE, 0x00}};
  EXPECT_EQ(fake_pc().accesses, expected);
  EXPECT_EQ(fake_pc().line_status_reads, 1);
  const FarPtr handler = getvect(0x0C);
  EXPECT_FALSE(far_equal(handler, before));
  com_setup();
  com_restore_vector();
  EXPECT_TRUE(far_equal(getvect(0x0C), before));
  com_restore_vector();
  EXPECT_TRUE(far_equal(getvect(0x0C), before));

  fake_pc().reset();
  com_port = {};
  const FarPtr untouched = getvect(0x0C);
  com_setup();
  com_restore_vector();
  EXPECT_TRUE(fake_pc().accesses.empty());
  EXPECT_EQ(fake_pc().line_status_reads, 0);
  EXPECT_TRUE(far_equal(getvect(0x0C), untouched));
}

TEST(TickTimer, TimeoutsInTicksAndAnExpiryOnTheTickThatReachesZero) {
  EXPECT_EQ(timeout_ticks(10), 183);
  EXPECT_EQ(timeout_ticks(1), 19);
  EXPECT_EQ(timeout_ticks(0), 1);
  EXPECT_EQ(timeout_ticks(180), 3277);
  fake_pc().reset();
  const FarPtr before = getvect(0x08);
  static int expiries;
  expiries = 0;
  tick_hook([] { ++expiries; });
  tick_counter = 3;
  for (int i = 0; i < 2; ++i) fake_pc().interrupt(0x08);
  EXPECT_EQ(tick_counter, 1);
  EXPECT_EQ(expiries, 0);
  for (int i = 0; i < 3; ++i) fake_pc().interrupt(0x08);
  EXPECT_EQ(tick_counter, 0);
  EXPECT_EQ(expiries, 1);
  tick_unhook();
  EXPECT_TRUE(far_equal(getvect(0x08), before));
}

}  // namespace
}  // namespace qvn::test
