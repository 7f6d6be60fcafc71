#include "textui/line_input.h"

#include "textui/console.h"
#include "textui/keys.h"

int last_key;

char* read_line(LineBuffer* buffer) {
  int limit = buffer->maximum;
  if (limit > LINE_BUFFER_MAX) limit = LINE_BUFFER_MAX;
  int count = 0;
  int key;
  for (;;) {
    key = get_key();
    if (key == KEY_ENTER || key == KEY_ESC) break;
    if (key == KEY_LEFT) key = KEY_BACKSPACE;
    if (key >= 128) break;
    if (key == KEY_BACKSPACE) {
      if (count > 0) {
        --count;
        con_write("\b \b");
      }
    } else if (key >= 0x20 && key <= 0x7E) {
      if (count < limit - 1) {
        buffer->text[count++] = (char)key;
        con_write_char((char)key);
      } else {
        con_write_char('\a');
      }
    } else {
      con_write_char('\a');
    }
  }
  buffer->text[count] = '\0';
  buffer->count = (uint8_t)count;
  last_key = key;
  return buffer->text;
}

void erase_back(int n) {
  for (int i = 0; i < n; ++i) con_write_char('\b');
  con_write_repeat(' ', n);
}
