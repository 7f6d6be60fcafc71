// Framed windows over the screen. Each window saves the screen cells under it
// and under its one-cell shadow, and the console's text window becomes its
// interior; windows nest as a stack and closing the top one puts the saved
// cells back and returns the console to the window below.
#ifndef QVN_TEXTUI_WINDOW_H
#define QVN_TEXTUI_WINDOW_H

#include <stdint.h>

#include "textui/console.h"

enum {
  COLOUR_BLACK = 0,
  COLOUR_BLUE = 1,
  COLOUR_GREEN = 2,
  COLOUR_RED = 4,
  COLOUR_LIGHT_GREY = 7,
  COLOUR_LIGHT_CYAN = 11,
  COLOUR_YELLOW = 14,
  COLOUR_WHITE = 15,
  MAX_OPEN_WINDOWS = 3,
  STATUS_LINE_ROW = 15
};

// One text of a label table, at a row and column of the current text window.
// A table ends with an element whose row is 0.
struct ScreenLabel {
  int16_t row;
  int16_t column;
  const char* text;
};

// One level of the window stack above the plain screen.
struct SavedWindow {
  uint16_t* cells;  // (right - left + 2) x (bottom - top + 2): window and shadow
  int16_t left;
  int16_t top;
  int16_t right;
  int16_t bottom;
  uint8_t attribute;
  int16_t column;  // cursor inside the interior when a window opened above it
  int16_t row;
};

// Opens a framed window (screen coordinates, 1-based; the shadow takes one
// more column and row) and makes its interior the current text window. When
// no storage is left for the saved cells nothing is drawn and the stack stays
// as it was; window_depth() tells the caller.
void open_window(int left, int top, int right, int bottom, int foreground, int background);
// Closes the top window; nothing when none is open.
void close_window();
// 1 with no window open, one more for every open window.
int window_depth();
// Clears the current text window, draws its shadow and border and makes its
// interior the text window.
void draw_frame();
// Writes a label table in light cyan on the current background.
void draw_labels(const ScreenLabel* labels);
// Writes text centred on row 15 of the current text window, in the current
// colours: n blanks, the text, n blanks, with n = (55 - length) / 2.
void show_status_line(const char* text);

#endif
