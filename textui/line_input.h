// Reading a line of typed text with echo and backspace.
#ifndef QVN_TEXTUI_LINE_INPUT_H
#define QVN_TEXTUI_LINE_INPUT_H

#include <stdint.h>

enum { LINE_BUFFER_MAX = 81 };

// A counted line-input buffer. maximum is the number of characters allowed
// plus one (the place of the Enter), at most LINE_BUFFER_MAX; count is set to
// the number of characters typed; text holds them and a closing NUL.
struct LineBuffer {
  uint8_t maximum;
  uint8_t count;
  char text[LINE_BUFFER_MAX];
};

// The key that ended the last read_line: Enter, Esc or a code of 128 or more.
extern int last_key;

// Reads up to maximum - 1 characters (20h-7Eh) with echo. Backspace and Left
// drop the last one; Enter, Esc and any code of 128 or more end the input;
// a full line or an unused key sounds the bell. Returns buffer->text.
char* read_line(LineBuffer* buffer);
// Blanks the n cells left of the cursor and leaves the cursor where it was.
void erase_back(int n);

#endif
