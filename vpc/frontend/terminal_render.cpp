#include "vpc/frontend/terminal_render.h"

#include <algorithm>
#include <cstdint>

namespace qvn::vpc::frontend {
namespace {

// PC colour order (blue, green, cyan, red, ...) to ANSI's (red, green, yellow, blue, ...).
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool row_equal(const ScreenSnapshot& a, const ScreenSnapshot& b, int row) {
  const auto from = row * kScreenColumns, to = from + kScreenColumns;
  return std::equal(a.chars.begin() + from, a.chars.begin() + to, b.chars.begin() + from) &&
         std::equal(a.attrs.begin() + from, a.attrs.begin() + to, b.attrs.begin() + from);
}

}  // namespace

std::string sgr_for_attribute(std::uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  std::string s = "\x1b[0;";
  s += std::to_string(fg >= 8 ? 90 + kAnsiOfPc[fg - 8] : 30 + kAnsiOfPc[fg]);
  s += ';';
  s += std::to_string(40 + kAnsiOfPc[bg]);
  if (attr & 0x80) s += ";5";
  s += 'm';
  return s;
}

void TerminalRenderer::set_area(int columns, int rows) {
  columns_ = std::clamp(columns, 0, kScreenColumns);
  rows_ = std::clamp(rows, 0, kScreenRows);
  top_ = std::clamp(top_, 0, kScreenRows - rows_);
  last_.reset();
}

void TerminalRenderer::set_top(int top) {
  top = std::clamp(top, 0, kScreenRows - rows_);
  if (top == top_) return;
  top_ = top;
  last_.reset();
}

void TerminalRenderer::invalidate_row(int row) {
  if (!last_ || row < 0 || row >= kScreenRows) return;
  // A cell no screen can hold makes the row differ.
  last_->attrs[row * kScreenColumns] ^= 0xFF;
  last_->chars[row * kScreenColumns] ^= 0xFF;
}

std::string TerminalRenderer::render(const ScreenSnapshot& screen) {
  if (last_ && *last_ == screen) return {};
  std::string out;
  bool drew = false;
  for (int line = 0; line < rows_; ++line) {
    const int r = top_ + line;
    if (last_ && row_equal(*last_, screen, r)) continue;
    if (!drew) out += "\x1b[?25l";  // no cursor flicker while drawing
    drew = true;
    out += "\x1b[" + std::to_string(line + 1) + ";1H";
    int current = -1;
    bool dec = false;
    for (int c = 0; c < columns_; ++c) {
      const std::uint8_t a = screen.attr_at(c, r);
      if (a != current) {
        out += sgr_for_attribute(a);
        current = a;
      }
      append_glyph(out, screen.char_at(c, r), profile_, dec);
    }
    if (dec) out += kDecOff;
  }
  out += "\x1b[0m";
  const int cursor_line = screen.cursor_row - top_;
  const bool on_screen = cursor_line >= 0 && cursor_line < rows_ && screen.cursor_column >= 0 &&
                         screen.cursor_column < columns_;
  if (screen.cursor_visible && on_screen) {
    out += "\x1b[" + std::to_string(cursor_line + 1) + ";" + std::to_string(screen.cursor_column + 1) + "H";
    out += "\x1b[?25h";
  } else {
    out += "\x1b[?25l";
  }
  last_ = screen;
  return out;
}

}  // namespace qvn::vpc::frontend
