#include "editor/screen_keep.h"

#include <dos.h>

#include "textui/console.h"
#include "textui/window.h"

enum { SCREEN_BYTES = 80 * 25 * 2, TEXT_SCREEN_SEGMENT = 0xB800 };

static uint16_t keep_segment;
static TextWindowState under_form;

bool screen_keep_init() {
  keep_segment = dos_alloc((uint16_t)(KEEP_SCREENS * (SCREEN_BYTES / 16)), 0);
  return keep_segment != 0;
}

void screen_keep(int slot) {
  far_copy(keep_segment, (uint16_t)(slot * (int)SCREEN_BYTES), TEXT_SCREEN_SEGMENT, 0, SCREEN_BYTES);
}

void screen_put_back(int slot) {
  far_copy(TEXT_SCREEN_SEGMENT, 0, keep_segment, (uint16_t)(slot * (int)SCREEN_BYTES), SCREEN_BYTES);
}

void open_kept_window(int left, int top, int right, int bottom, int foreground, int background) {
  con_get_state(&under_form);
  screen_keep(KEEP_UNDER_FORM);
  con_set_window(left, top, right, bottom);
  con_set_foreground(foreground);
  con_set_background(background);
  draw_frame();
}

void close_kept_window() {
  screen_put_back(KEEP_UNDER_FORM);
  con_set_state(&under_form);
}
