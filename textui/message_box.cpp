#include "textui/message_box.h"

#include <string.h>

#include "textui/console.h"
#include "textui/pc.h"
#include "textui/window.h"

enum { BOX_TOP = 11, BOX_BOTTOM = 14, BOX_MIN_WIDTH = 15, BOX_MAX_TEXT = 73 };

bool message_box(const char* text, int foreground, int background, bool yes_no) {
  int length = (int)strlen(text);
  if (length > BOX_MAX_TEXT) length = BOX_MAX_TEXT;
  int left = (82 - length) / 2;
  int width = length + 2 < BOX_MIN_WIDTH ? BOX_MIN_WIDTH : length + 2;
  int right = left + width;

  int depth_before = window_depth();
  open_window(left, BOX_TOP, right, BOX_BOTTOM, foreground, background);
  // Without a window of its own the box would write over the screen below
  // for good; it still waits for its key.
  bool shown = window_depth() > depth_before;
  if (shown) {
    con_write_glyphs(text, length);
    if (background == COLOUR_RED) con_write_char('\a');
    con_write(yes_no ? "\r\n (Y/N) ..." : "\r\n any key ...");
  }

  bool yes = false;
  for (;;) {
    uint8_t character = (uint8_t)(bios_read_key() & 0xFF);
    if (!yes_no) break;
    if (character == 'y' || character == 'Y') {
      yes = true;
      break;
    }
    if (character == 'n' || character == 'N') break;
  }

  if (shown) close_window();
  return yes;
}

void show_alert(const char* text) { message_box(text, COLOUR_YELLOW, COLOUR_RED, false); }

bool ask_yes_no(const char* text) { return message_box(text, COLOUR_YELLOW, COLOUR_BLACK, true); }
