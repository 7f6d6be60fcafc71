#include "vpc/frontend/terminal_view.h"

#include <gtest/gtest.h>

namespace qvn::vpc::frontend {
namespace {

// A blank screen with the cursor where given (-1: hidden) and, when top >= 0,
// a single-line frame from row top to row bottom in columns 9-66.
ScreenSnapshot screen_with(int cursor_row, int top = -1, int bottom = -1) {
  ScreenSnapshot s;
  s.chars.fill(' ');
  s.cursor_visible = cursor_row >= 0;
  s.cursor_row = cursor_row < 0 ? 0 : cursor_row;
  if (top >= 0) {
    auto at = [&](int c, int r) -> std::uint8_t& { return s.chars[r * kScreenColumns + c]; };
    for (int c = 10; c < 66; ++c) at(c, top) = at(c, bottom) = 0xC4;
    for (int r = top + 1; r < bottom; ++r) at(9, r) = at(66, r) = 0xB3;
    at(9, top) = 0xDA;
    at(66, top) = 0xBF;
    at(9, bottom) = 0xC0;
    at(66, bottom) = 0xD9;
  }
  return s;
}

TEST(TerminalView, FollowsTheCursorAndKeepsAFramedWindowWhole) {
  const struct {
    const char* what;
    ScreenSnapshot screen;
    int rows, top_before, top_after;
  } cases[] = {
      {"the prompt at the bottom after a scroll", screen_with(24), 24, 0, 1},
      {"the cursor back at the top after CLS", screen_with(0), 24, 1, 0},
      {"a cursor in view moves nothing", screen_with(12), 20, 3, 3},
      {"the pop-up (rows 3-19, its shadow 20) with the cursor hidden", screen_with(-1, 3, 19), 12, 0, 3},
      {"the pop-up from below", screen_with(-1, 3, 19), 12, 10, 3},
      {"the window wins over a cursor that does not fit with it", screen_with(24, 3, 19), 18, 7, 3},
      {"both when they fit", screen_with(22, 3, 19), 22, 0, 1},
      {"nothing to follow: the view stays", screen_with(-1), 10, 6, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(follow_view(c.screen, c.rows, c.top_before), c.top_after) << c.what;
}

TEST(TerminalView, AFrameNeedsItsCornersAndSides) {
  EXPECT_FALSE(framed_window_rows(screen_with(0)));
  ScreenSnapshot broken = screen_with(0, 3, 19);
  broken.chars[10 * kScreenColumns + 9] = 'x';  // a gap in the left side
  EXPECT_FALSE(framed_window_rows(broken));
  const auto span = framed_window_rows(screen_with(0, 3, 19));
  ASSERT_TRUE(span);
  EXPECT_EQ(span->first, 3);
  EXPECT_EQ(span->last, 20);
}

}  // namespace
}  // namespace qvn::vpc::frontend
