#include "vpc/frontend/terminal_render.h"

#include <algorithm>
#include <cstdint>

#include "vpc/frontend/cp437.h"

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

std::string TerminalRenderer::render(const ScreenSnapshot& screen) {
  if (last_ && *last_ == screen) return {};
  std::string out;
  bool drew = false;
  for (int r = 0; r < kScreenRows; ++r) {
    if (last_ && row_equal(*last_, screen, r)) continue;
    if (!drew) out += "\x1b[?25l";  // no cursor flicker while drawing
    drew = true;
    out += "\x1b[" + std::to_string(r + 1) + ";1H";
    int current = -1;
    for (int c = 0; c < kScreenColumns; ++c) {
      const std::uint8_t a = screen.attr_at(c, r);
      if (a != current) {
        out += sgr_for_attribute(a);
        current = a;
      }
      append_utf8(out, cp437_to_unicode(screen.char_at(c, r)));
    }
  }
  out += "\x1b[0m";
  const bool on_screen = screen.cursor_row >= 0 && screen.cursor_row < kScreenRows && screen.cursor_column >= 0 &&
                         screen.cursor_column < kScreenColumns;
  if (screen.cursor_visible && on_screen) {
    out += "\x1b[" + std::to_string(screen.cursor_row + 1) + ";" + std::to_string(screen.cursor_column + 1) + "H";
    out += "\x1b[?25h";
  } else {
    out += "\x1b[?25l";
  }
  last_ = screen;
  return out;
}

}  // namespace qvn::vpc::frontend
