#include <gtest/gtest.h>

#include <string>

#include "vpc/testing/guest_programs.h"

namespace qvn::vpc::test {
namespace {

using namespace vpc::testing;

std::string row_text(const Machine& m, int row, int from = 0, int count = 80) {
  std::string s;
  for (int c = from; c < from + count; ++c) s.push_back(static_cast<char>(m.screen_char(c, row)));
  return s;
}

Call set_cursor(int column, int row) {
  return {0x10, 0x0200, 0x0000, 0, static_cast<std::uint16_t>(row << 8 | column)};
}
Call tty(char c) { return {0x10, static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(c))}; }

TEST(VideoBios, CursorServicesDriveTheCrtcAndStartLineBit5HidesTheCursor) {
  Machine m(call_list_config());
  const auto r = run_calls(m, {
                                  set_cursor(10, 5),
                                  {0x10, 0x0300},             // read position and shape
                                  {0x10, 0x0100, 0, 0x2000},  // start line with bit 5: hidden
                                  {0x10, 0x0300},
                                  {0x10, 0x0F00},  // mode
                              });
  ASSERT_TRUE(r[4].done);
  EXPECT_EQ(r[1].dx, 0x050A);
  EXPECT_EQ(r[1].cx, 0x0607);
  EXPECT_EQ(r[3].cx, 0x2000);
  EXPECT_EQ(r[4].ax, 0x5003);
  EXPECT_EQ(r[4].bx >> 8, 0);
  EXPECT_EQ(m.cursor_column(), 10);
  EXPECT_EQ(m.cursor_row(), 5);
  EXPECT_FALSE(m.cursor_visible());
  EXPECT_EQ(m.memory().read16(0x460), 0x2000);

  Machine shown(call_list_config());
  run_calls(shown, {{0x10, 0x0100, 0, 0x2000}, {0x10, 0x0100, 0, 0x0007}});
  EXPECT_TRUE(shown.cursor_visible()) << "start line 0: a block cursor";
}

TEST(VideoBios, WritesAndReadsCellsAtTheCursor) {
  Machine m(call_list_config());
  const auto r = run_calls(m, {
                                  set_cursor(3, 2),
                                  {0x10, 0x0900 | 'X', 0x001E, 3},  // character and attribute, 3 times
                                  {0x10, 0x0A00 | 'Y', 0x0000, 2},  // character only, twice
                                  {0x10, 0x0800},                   // read back
                              });
  ASSERT_TRUE(r[3].done);
  EXPECT_EQ(row_text(m, 2, 3, 3), "YYX");
  for (int c = 3; c < 6; ++c) EXPECT_EQ(m.screen_attr(c, 2), 0x1E);
  EXPECT_EQ(m.screen_attr(6, 2), 0x07);
  EXPECT_EQ(r[3].ax, 0x1E59);
  EXPECT_EQ(m.cursor_column(), 3) << "writing cells leaves the cursor";
}

TEST(VideoBios, ScrollsWindowsUpAndDownAndClears) {
  Machine m(call_list_config());
  std::vector<Call> calls;
  for (int row = 0; row < 3; ++row) {
    calls.push_back(set_cursor(0, row));
    calls.push_back({0x10, static_cast<std::uint16_t>(0x0900 | ('A' + row)), 0x0007, 80});
  }
  calls.push_back({0x10, 0x0601, 0x1F00, 0x0000, 0x024F});  // rows 0-2 up by one, new line in 1Fh
  run_calls(m, calls);
  EXPECT_EQ(row_text(m, 0, 0, 3), "BBB");
  EXPECT_EQ(row_text(m, 1, 0, 3), "CCC");
  EXPECT_EQ(row_text(m, 2, 0, 3), "   ");
  EXPECT_EQ(m.screen_attr(0, 2), 0x1F);
  EXPECT_EQ(row_text(m, 3, 0, 1), " ") << "outside the window";

  Machine d(call_list_config());
  calls.back() = {0x10, 0x0701, 0x2F00, 0x0000, 0x024F};    // down by one
  calls.push_back({0x10, 0x0600, 0x4F00, 0x010A, 0x6464});  // clear from row 1 column 10, clipped to the screen
  run_calls(d, calls);
  EXPECT_EQ(row_text(d, 0, 0, 3), "   ");
  EXPECT_EQ(d.screen_attr(0, 0), 0x2F);
  EXPECT_EQ(row_text(d, 1, 0, 12), "AAAAAAAAAA  ");
  EXPECT_EQ(d.screen_attr(79, 24), 0x4F);
  EXPECT_EQ(row_text(d, 2, 0, 10), "BBBBBBBBBB");
}

TEST(VideoBios, TeletypeHandlesControlsWrapsAndScrollsAndCountsTheBell) {
  Machine m(call_list_config());
  std::vector<Call> calls = {tty('A'), tty('B'), tty('\r'), tty('\n'), tty('C'), tty('\b'), tty('D'), tty('\a')};
  calls.push_back(set_cursor(79, 24));
  calls.push_back(tty('W'));  // last cell: wraps to a new line, which scrolls
  calls.push_back(tty('Z'));
  calls.push_back(tty('\b'));
  calls.push_back(tty('\b'));  // not past column 1
  const auto r = run_calls(m, calls);
  ASSERT_TRUE(r.back().done);
  EXPECT_EQ(row_text(m, 0, 0, 2), "D ") << "everything moved up one line";
  EXPECT_EQ(m.screen_char(79, 23), 'W');
  EXPECT_EQ(m.screen_char(0, 24), 'Z');
  EXPECT_EQ(m.cursor_row(), 24);
  EXPECT_EQ(m.cursor_column(), 0);
  EXPECT_EQ(m.bell_count(), 1u);
}

TEST(VideoBios, ModeSetClearsAndWriteStringUsesEsBp) {
  Machine m(call_list_config());
  m.memory().write_asciz(at(0x0600), "Hi");
  const auto r = run_calls(m, {tty('x'),
                               {0x10, 0x0003},                             // mode 03h clears
                               {0x10, 0x1301, 0x004E, 2, 0x0304, 0x0600},  // "Hi" at (4, 3), cursor moves
                               {0x10, 0x0300}});
  ASSERT_TRUE(r[3].done);
  EXPECT_EQ(m.screen_char(0, 0), ' ');
  EXPECT_EQ(row_text(m, 3, 4, 2), "Hi");
  EXPECT_EQ(m.screen_attr(4, 3), 0x4E);
  EXPECT_EQ(r[3].dx, 0x0306);
}

}  // namespace
}  // namespace qvn::vpc::test
