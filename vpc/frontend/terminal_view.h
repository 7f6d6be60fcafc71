// Which rows of the guest's 80 x 25 screen a terminal of fewer rows shows.
//
// The view follows what the user works on: the row that holds the cursor
// (where DOS prompts and echoes what is typed, at the bottom once the screen
// scrolls) and any framed window, such as the dialer's pop-up, which hides
// its cursor while it is open. It moves only when one of them would leave
// it, and as little as that needs, so that it does not jump about. A window
// with its shadow is kept whole before the cursor when both do not fit.
#pragma once

#include <optional>

#include "vpc/frontend/screen.h"

namespace qvn::vpc::frontend {

struct RowSpan {
  int first = 0;  // 0-based, inclusive
  int last = 0;
};

// The rows of the framed windows on the screen (a single or double line
// frame: a top left corner with a horizontal line on its right, and the
// bottom left corner below it on a column of vertical lines), with the row
// under the last one for a shadow; nothing when there is none.
std::optional<RowSpan> framed_window_rows(const ScreenSnapshot& screen);

// The top row of a view of view_rows rows after the screen changed, from the
// view's top row before.
int follow_view(const ScreenSnapshot& screen, int view_rows, int top);

}  // namespace qvn::vpc::frontend
