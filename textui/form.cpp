#include "textui/form.h"

#include <string.h>

#include "textui/console.h"
#include "textui/cursor.h"
#include "textui/keys.h"
#include "textui/line_input.h"
#include "textui/pc.h"

void clear_field(const InputField* field) {
  con_goto(field->column, field->row);
  con_write_repeat(' ', field->width);
  con_goto(field->column, field->row);
}

static void write_field_text(const InputField* field) { con_write_glyphs(field->text, field->width); }

void draw_form(const InputField* fields, const ScreenLabel* labels) {
  draw_labels(labels);
  for (; fields->row != 0; ++fields) {
    clear_field(fields);
    write_field_text(fields);
  }
}

int edit_field(InputField* field) {
  int width = field->width;
  if (width > LINE_BUFFER_MAX - 1) width = LINE_BUFFER_MAX - 1;
  if (width < 0) width = 0;

  con_set_foreground(COLOUR_LIGHT_CYAN);
  con_set_background(COLOUR_BLACK);
  LineBuffer line;
  line.maximum = (uint8_t)(width + 1);
  line.count = 0;

  clear_field(field);
  memset(field->text, ' ', (size_t)width);
  field->text[width] = '\0';
  write_field_text(field);
  con_goto(field->column, field->row);
  show_cursor();

  while (!bios_key_waiting()) {
  }

  clear_field(field);
  read_line(&line);
  hide_cursor();

  int key = last_key;
  if (key != KEY_ESC && line.count > 0) memcpy(field->text, line.text, (size_t)line.count + 1);

  con_set_foreground(COLOUR_YELLOW);
  con_set_background(COLOUR_BLUE);
  clear_field(field);
  write_field_text(field);
  return key;
}

int edit_form(InputField* fields, const ScreenLabel* labels) {
  hide_cursor();
  draw_form(fields, labels);
  int count = 0;
  while (fields[count].row != 0) ++count;
  if (count == 0) {
    show_cursor();
    return KEY_ESC;
  }

  int current = 0;
  int key;
  for (;;) {
    key = edit_field(&fields[current]);
    if (key == KEY_ENTER || key == KEY_RIGHT || key == KEY_DOWN) {
      if (count == 1) break;
      current = (current + 1) % count;
    } else if (key == KEY_UP) {
      current = (current + count - 1) % count;
    } else if (key == KEY_HOME) {
      current = 0;
    } else if (key == KEY_END) {
      current = count - 1;
    } else if (key == KEY_ESC || (key >= KEY_F1 && key <= KEY_F10)) {
      break;
    } else {
      con_write_char('\a');
    }
  }
  show_cursor();
  return key;
}
