#include "modemsim/line_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvn::modemsim {
namespace {

using std::chrono::milliseconds;

std::vector<Output> drain(LineQueue& q, Time until) {
  std::vector<Output> out;
  while (auto o = q.pop(until)) out.push_back(*o);
  return out;
}

TEST(ModemLine, BytesArriveOneFrameApartAfterTheyAreReady) {
  LineQueue q(milliseconds(10));
  q.push(milliseconds(5), 'a');
  q.push(milliseconds(5), 'b');
  q.push(milliseconds(100), 'c');
  EXPECT_EQ(q.next_due(), milliseconds(15));
  EXPECT_EQ(drain(q, milliseconds(200)),
            (std::vector<Output>{{milliseconds(15), 'a'}, {milliseconds(25), 'b'}, {milliseconds(110), 'c'}}));
  EXPECT_EQ(q.next_due(), kNever);
}

TEST(ModemLine, XoffHoldsBytesNotStartedAndTheFrameOnTheWireStillArrives) {
  LineQueue q(milliseconds(10));
  for (char c : std::string("abcd")) q.push(milliseconds(0), static_cast<std::uint8_t>(c));
  // 'b' is on the wire from 10 to 20 ms when XOFF comes at 12 ms.
  q.pause(milliseconds(12));
  EXPECT_EQ(drain(q, milliseconds(500)), (std::vector<Output>{{milliseconds(10), 'a'}, {milliseconds(20), 'b'}}));
  EXPECT_EQ(q.next_due(), kNever);
  q.resume(milliseconds(600));
  EXPECT_EQ(q.next_due(), milliseconds(610));
  EXPECT_EQ(drain(q, milliseconds(700)), (std::vector<Output>{{milliseconds(610), 'c'}, {milliseconds(620), 'd'}}));
}

TEST(ModemLine, WithoutAFrameTimeBytesArriveWhenReady) {
  LineQueue q(Time{0});
  q.push(milliseconds(7), 'x');
  q.push(milliseconds(7), 'y');
  EXPECT_FALSE(q.pop(milliseconds(6)));
  EXPECT_EQ(drain(q, milliseconds(7)), (std::vector<Output>{{milliseconds(7), 'x'}, {milliseconds(7), 'y'}}));
}

}  // namespace
}  // namespace qvn::modemsim
