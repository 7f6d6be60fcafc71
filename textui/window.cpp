#include "textui/window.h"

#include <stdlib.h>
#include <string.h>

#include "textui/pc.h"

enum {
  SHADOW_ATTRIBUTE = 0x07,
  FRAME_TOP_LEFT = 0xDA,
  FRAME_TOP_RIGHT = 0xBF,
  FRAME_BOTTOM_LEFT = 0xC0,
  FRAME_BOTTOM_RIGHT = 0xD9,
  FRAME_HORIZONTAL = 0xC4,
  FRAME_VERTICAL = 0xB3,
  STATUS_LINE_WIDTH = 55
};

static int depth = 1;
static TextWindowState plain_screen;
static SavedWindow levels[MAX_OPEN_WINDOWS];

int window_depth() { return depth; }

void open_window(int left, int top, int right, int bottom, int foreground, int background) {
  if (depth > MAX_OPEN_WINDOWS) return;
  if (left < 1 || top < 1 || left >= right || top >= bottom || right + 1 > SCREEN_COLUMNS || bottom + 1 > SCREEN_ROWS)
    return;
  uint16_t size = (uint16_t)((right - left + 2) * (bottom - top + 2));

  if (depth == 1) {
    con_get_state(&plain_screen);
  } else {
    levels[depth - 2].column = (int16_t)con_column();
    levels[depth - 2].row = (int16_t)con_row();
  }

  uint16_t* cells = (uint16_t*)malloc((size_t)size * sizeof(uint16_t));
  if (!cells) return;

  con_save_rect(left, top, right + 1, bottom + 1, cells);
  con_set_window(left, top, right, bottom);
  con_set_foreground(foreground);
  con_set_background(background);
  draw_frame();

  SavedWindow* level = &levels[depth - 1];
  level->cells = cells;
  level->left = (int16_t)left;
  level->top = (int16_t)top;
  level->right = (int16_t)right;
  level->bottom = (int16_t)bottom;
  level->attribute = con_attribute();
  level->column = 1;
  level->row = 1;
  ++depth;
}

static uint16_t cell_at(int screen_column, int screen_row) {
  return (uint16_t)((screen_row - 1) * SCREEN_COLUMNS + (screen_column - 1));
}

static uint16_t make_cell(uint8_t character, uint8_t attribute) { return (uint16_t)(character | (attribute << 8)); }

// A row of the frame in cells: first, width - 2 times middle, last.
__attribute__((noinline)) static void frame_row(uint16_t* row, int width, uint8_t first, uint8_t middle, uint8_t last, uint8_t attribute) {
  row[0] = make_cell(first, attribute);
  for (int i = 1; i < width - 1; ++i) row[i] = make_cell(middle, attribute);
  row[width - 1] = make_cell(last, attribute);
}

// The window's cleared interior, its border and its shadow are written row
// by row, each row in one copy with the shadow cell at its end; no cell
// goes through the console's cursor, so nothing can scroll.
void draw_frame() {
  TextWindowState w;
  con_get_state(&w);
  int width = w.right - w.left + 1;
  uint8_t attr = w.attribute;
  uint16_t shadow = make_cell(' ', SHADOW_ATTRIBUTE);
  uint16_t row[SCREEN_COLUMNS + 1];
  row[width] = shadow;

  frame_row(row, width, FRAME_TOP_LEFT, FRAME_HORIZONTAL, FRAME_TOP_RIGHT, attr);
  video_write_cells(cell_at(w.left, w.top), row, (uint16_t)width);
  frame_row(row, width, FRAME_VERTICAL, ' ', FRAME_VERTICAL, attr);
  for (int r = w.top + 1; r < w.bottom; ++r) video_write_cells(cell_at(w.left, r), row, (uint16_t)(width + 1));
  frame_row(row, width, FRAME_BOTTOM_LEFT, FRAME_HORIZONTAL, FRAME_BOTTOM_RIGHT, attr);
  video_write_cells(cell_at(w.left, w.bottom), row, (uint16_t)(width + 1));
  video_fill_cells(cell_at(w.left + 1, w.bottom + 1), shadow, (uint16_t)width);

  con_set_window(w.left + 1, w.top + 1, w.right - 1, w.bottom - 1);
}

void close_window() {
  if (depth == 1) return;
  --depth;
  SavedWindow* level = &levels[depth - 1];
  con_restore_rect(level->left, level->top, level->right + 1, level->bottom + 1, level->cells);
  free(level->cells);
  level->cells = 0;

  if (depth == 1) {
    con_set_state(&plain_screen);
    return;
  }
  SavedWindow* below = &levels[depth - 2];
  con_set_window(below->left + 1, below->top + 1, below->right - 1, below->bottom - 1);
  con_set_attribute(below->attribute);
  con_goto(below->column, below->row);
}

void draw_labels(const ScreenLabel* labels) {
  con_set_foreground(COLOUR_LIGHT_CYAN);
  for (; labels->row != 0; ++labels) {
    con_goto(labels->column, labels->row);
    con_write(labels->text);
  }
}

void show_status_line(const char* text) {
  int length = (int)strlen(text);
  if (length > STATUS_LINE_WIDTH) length = STATUS_LINE_WIDTH;
  int n = (STATUS_LINE_WIDTH - length) / 2;
  con_goto(1, STATUS_LINE_ROW);
  con_write_repeat(' ', n);
  con_write_glyphs(text, length);
  con_write_repeat(' ', n);
}
