#include "textui/cursor.h"

#include "textui/console.h"
#include "textui/pc.h"

enum { CURSOR_OFF_BIT = 0x20 };

static uint8_t saved_column;
static uint8_t saved_row;
static uint8_t saved_start;
static uint8_t saved_end;

void save_cursor() { bios_get_cursor(&saved_column, &saved_row, &saved_start, &saved_end); }

void restore_cursor() {
  con_cursor_follows((saved_start & CURSOR_OFF_BIT) == 0);
  bios_set_cursor_position(saved_column, saved_row);
  bios_set_cursor_shape(saved_start, saved_end);
}

void hide_cursor() {
  uint8_t column, row, start, end;
  bios_get_cursor(&column, &row, &start, &end);
  bios_set_cursor_shape((uint8_t)(start | CURSOR_OFF_BIT), end);
  con_cursor_follows(false);
}

void show_cursor() {
  uint8_t column, row, start, end;
  bios_get_cursor(&column, &row, &start, &end);
  bios_set_cursor_shape(0, end);
  con_cursor_follows(true);
}
