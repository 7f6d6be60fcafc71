#include "vpc/frontend/terminal_view.h"

#include <algorithm>
#include <cstdint>

namespace qvn::vpc::frontend {
namespace {

// Code page 437's single and double line frame pieces.
struct FramePieces {
  std::uint8_t top_left, horizontal, vertical, bottom_left;
};
constexpr FramePieces kFrames[] = {{0xDA, 0xC4, 0xB3, 0xC0}, {0xC9, 0xCD, 0xBA, 0xC8}};

// The bottom row of a frame whose top left corner is at (column, row).
std::optional<int> frame_bottom(const ScreenSnapshot& s, int column, int row) {
  for (const auto& f : kFrames) {
    if (s.char_at(column, row) != f.top_left || column + 1 >= kScreenColumns ||
        s.char_at(column + 1, row) != f.horizontal)
      continue;
    for (int r = row + 1; r < kScreenRows; ++r) {
      const std::uint8_t ch = s.char_at(column, r);
      if (ch == f.bottom_left) return r;
      if (ch != f.vertical) break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<RowSpan> framed_window_rows(const ScreenSnapshot& screen) {
  std::optional<RowSpan> span;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const auto bottom = frame_bottom(screen, column, row);
      if (!bottom) continue;
      const int last = std::min(*bottom + 1, kScreenRows - 1);
      span = span ? RowSpan{std::min(span->first, row), std::max(span->last, last)} : RowSpan{row, last};
    }
  }
  return span;
}

int follow_view(const ScreenSnapshot& screen, int view_rows, int top) {
  view_rows = std::clamp(view_rows, 1, kScreenRows);
  std::optional<RowSpan> want = framed_window_rows(screen);
  if (screen.cursor_visible && screen.cursor_row >= 0 && screen.cursor_row < kScreenRows) {
    const RowSpan cursor{screen.cursor_row, screen.cursor_row};
    if (!want) {
      want = cursor;
    } else {
      const RowSpan both{std::min(want->first, cursor.first), std::max(want->last, cursor.last)};
      if (both.last - both.first < view_rows) want = both;
    }
  }
  if (want) {
    if (want->last >= top + view_rows) top = want->last - view_rows + 1;
    if (want->first < top) top = want->first;
  }
  return std::clamp(top, 0, kScreenRows - view_rows);
}

}  // namespace qvn::vpc::frontend
