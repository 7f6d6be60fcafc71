// Draws the virtual screen on an ANSI terminal in the 16 PC colours.
//
// The first frame draws every row; later frames redraw only the rows that
// changed, then place the terminal's cursor where the guest has its cursor
// (or hide it). The attribute's bit 7 is shown as blinking, as a colour
// adapter shows it after the BIOS mode set. Only the part of the screen that
// fits the area given is drawn: the left columns, and the rows from the view's
// top row on (the first, unless the caller moves it), so a small terminal is
// cut, never scrolled or overwritten; the characters go out as the
// terminal's profile says.
#pragma once

#include <optional>
#include <string>

#include "vpc/frontend/screen.h"
#include "vpc/frontend/terminal_profile.h"

namespace qvn::vpc::frontend {

class TerminalRenderer {
 public:
  explicit TerminalRenderer(TerminalProfile profile = {}) : profile_(std::move(profile)) {}

  // The rows and columns of the terminal the guest's screen may use (at most
  // 80 x 25 of them are); the next render() draws everything.
  void set_area(int columns, int rows);
  int area_columns() const { return columns_; }
  int area_rows() const { return rows_; }
  // The guest's row drawn on the terminal's first row (0-based; kept so that
  // the area ends at the screen's last row at most). A change draws
  // everything on the next render().
  void set_top(int top);
  int top() const { return top_; }

  // The escape sequences that bring the terminal from the last frame to this
  // one; empty when nothing changed.
  std::string render(const ScreenSnapshot& screen);
  // The next render() draws everything (after a resize, say).
  void invalidate() { last_.reset(); }
  // The next render() draws this row again (something else was drawn over it).
  void invalidate_row(int row);

 private:
  TerminalProfile profile_;
  int columns_ = kScreenColumns;
  int rows_ = kScreenRows;
  int top_ = 0;
  std::optional<ScreenSnapshot> last_;
};

// SGR sequence for a PC text attribute.
std::string sgr_for_attribute(std::uint8_t attr);

}  // namespace qvn::vpc::frontend
