#include "textui/text_field.h"

#include <string.h>

#include "textui/console.h"
#include "textui/cursor.h"
#include "textui/keys.h"
#include "textui/pc.h"

static void draw_from(const TextField* field, int first, uint8_t attribute) {
  int length = (int)strlen(field->text);
  con_set_attribute(attribute);
  con_write_field(field->column, field->row, field->text + first, length - first, field->cells);
}

void draw_text_field(const TextField* field) {
  uint8_t saved = con_attribute();
  draw_from(field, 0, FIELD_REST_ATTRIBUTE);
  con_set_attribute(saved);
}

// A key as the field takes it: a typed character (20h-FEh but 7Fh) as
// itself, every other key as get_key gives it but as a negative number, so
// that the PC's accented letters, whose codes are 128 or more, stay apart
// from the keys that have no character.
static int read_field_key() {
  while (!bios_key_waiting()) dos_idle();
  uint16_t key = bios_read_key();
  uint8_t character = (uint8_t)(key & 0xFF);
  if (character == 0) return -(((key >> 8) | 0x80) & 0xFF);
  if ((character >= 0x20 && character < 0x7F) || (character >= 0x80 && character < 0xFF)) return character;
  return -character;
}

int edit_text_field(TextField* field) {
  uint8_t saved = con_attribute();
  int length = (int)strlen(field->text);
  if (length > field->max) {
    length = field->max;
    field->text[length] = '\0';
  }
  int at = length;
  int first = 0;
  int ending;
  show_cursor();
  for (;;) {
    // The cursor stays on a cell of the field, on the last one when the
    // text fills it.
    int shown_at = at < field->max ? at : field->max - 1;
    if (shown_at < first) first = shown_at;
    if (shown_at - first >= field->cells) first = shown_at - field->cells + 1;
    if (first < 0) first = 0;
    draw_from(field, first, FIELD_EDIT_ATTRIBUTE);
    con_goto(field->column + shown_at - first, field->row);

    int key = read_field_key();
    if (key > 0) {
      if (length >= field->max) {
        con_write_char('\a');
        continue;
      }
      memmove(field->text + at + 1, field->text + at, (size_t)(length - at + 1));
      field->text[at++] = (char)key;
      ++length;
      continue;
    }
    key = -key;
    if (key == KEY_BACKSPACE) {
      if (at > 0) {
        memmove(field->text + at - 1, field->text + at, (size_t)(length - at + 1));
        --at;
        --length;
      }
    } else if (key == KEY_DEL) {
      if (at < length) {
        memmove(field->text + at, field->text + at + 1, (size_t)(length - at));
        --length;
      }
    } else if (key == KEY_HOME) {
      at = 0;
    } else if (key == KEY_END) {
      at = length;
    } else if (key == KEY_LEFT && at > 0) {
      --at;
    } else if (key == KEY_RIGHT && at < length) {
      ++at;
    } else if (key == KEY_ENTER || key == KEY_TAB || key == KEY_ESC || key == KEY_LEFT || key == KEY_RIGHT ||
               key == KEY_UP || key == KEY_DOWN || key == KEY_PGUP || key == KEY_PGDN || key == KEY_SHIFT_TAB ||
               (key >= KEY_F1 && key <= KEY_F10)) {
      ending = key;
      break;
    } else {
      con_write_char('\a');
    }
  }
  hide_cursor();
  draw_from(field, 0, FIELD_REST_ATTRIBUTE);
  con_set_attribute(saved);
  return ending;
}

int edit_text_form(TextField* fields, int count, int* current, FieldLeft left) {
  if (count <= 0) return KEY_ESC;
  for (;;) {
    int key = edit_text_field(&fields[*current]);
    if (left) {
      left(*current);
      draw_text_field(&fields[*current]);
    }
    if (key == KEY_F10 || key == KEY_ESC) return key;
    if (key == KEY_ENTER || key == KEY_TAB || key == KEY_DOWN || key == KEY_RIGHT) {
      *current = (*current + 1) % count;
    } else if (key == KEY_SHIFT_TAB || key == KEY_UP || key == KEY_LEFT) {
      *current = (*current + count - 1) % count;
    } else {
      con_write_char('\a');
    }
  }
}
