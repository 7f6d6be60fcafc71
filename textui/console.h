// The text console over the 80 x 25 screen: one text window with 1-based
// coordinates, a current attribute and a cursor inside the window. Output goes
// straight to video memory; the hardware cursor follows the console's cursor.
#ifndef QVN_TEXTUI_CONSOLE_H
#define QVN_TEXTUI_CONSOLE_H

#include <stdint.h>

// The console's text-window state. Screen columns and rows are 1-based; the
// cursor is relative to the window (1, 1 being its top left cell).
struct TextWindowState {
  int16_t left;
  int16_t top;
  int16_t right;
  int16_t bottom;
  uint8_t attribute;
  int16_t column;
  int16_t row;
};

// A rectangle that does not lie on the screen is ignored; a valid one puts
// the cursor at its top left.
void con_set_window(int left, int top, int right, int bottom);
// Positions outside the window are ignored.
void con_goto(int column, int row);
int con_column();
int con_row();

void con_set_foreground(int colour);
void con_set_background(int colour);
void con_set_attribute(uint8_t attribute);
uint8_t con_attribute();

void con_get_state(TextWindowState* state);
void con_set_state(const TextWindowState* state);

// Writes at the cursor in the current attribute, wrapping at the window's
// right edge and scrolling the window up at its bottom. BEL beeps, BS moves
// one column left (not past column 1), CR goes to column 1, LF one row down.
void con_write_char(char c);
void con_write(const char* text);
// Writes count copies of c (no control characters).
void con_write_repeat(char c, int count);
// Writes up to count bytes of text (stopping at a NUL) as glyphs: control
// bytes show as their characters and nothing wraps past the window's right
// edge, so stored texts cannot move the cursor or sound the bell.
void con_write_glyphs(const char* text, int count);

// A field of cells cells from column, row of the window (cut at its right
// edge): up to count bytes of text (stopping at a NUL) as glyphs, then
// blanks to the field's end, in the current attribute. The cursor ends after
// the field. For redrawing fixed fields quickly.
void con_write_field(int column, int row, const char* text, int count, int cells);
// A field whose cells lie inside the window, by its byte offsets from the
// window's top left cell in video memory (a row is 160 bytes): a redraw of
// fixed fields works its places out once, and nothing is cut. A field has
// at least one cell.
struct ConsoleRun {
  uint16_t start;  // the field's first cell
  uint16_t end;    // just past its last cell
  int16_t count;   // up to count bytes of text, stopping at a NUL
  const char* text;
};
// The offset of a cell of the window (1-based).
constexpr uint16_t console_run_offset(int column, int row) { return (uint16_t)(((row - 1) * 80 + column - 1) * 2); }
// Writes n runs as that many con_write_field calls would write the same
// fields, with one call's cost: text as glyphs, then blanks to the field's
// end, in the current attribute. The cursor stays where it was.
void con_write_runs(const ConsoleRun* runs, int n);

// Whether the BIOS cursor follows the console's cursor (it does at first).
// While the cursor is hidden nobody sees it, and placing it costs a video
// BIOS call at every write: hide_cursor turns following off; turning it on
// again puts the BIOS cursor at the console's cursor.
void con_cursor_follows(bool follows);

// Fills the window with blanks in the current attribute; cursor to top left.
void con_clear();

// One cell at a screen position (1-based), written without moving the cursor
// and without scrolling.
void con_put_cell(int screen_column, int screen_row, uint8_t character, uint8_t attribute);
// Copies the cells of a screen rectangle (1-based, inclusive) to or from
// cells, row by row; (right - left + 1) x (bottom - top + 1) cells.
void con_save_rect(int left, int top, int right, int bottom, uint16_t* cells);
void con_restore_rect(int left, int top, int right, int bottom, const uint16_t* cells);

#endif
