// Small forms: labels and input fields in the current text window.
#ifndef QVN_TEXTUI_FORM_H
#define QVN_TEXTUI_FORM_H

#include <stdint.h>

#include "textui/window.h"

// One input field at a row and column of the current text window. text is the
// caller's buffer of at least width + 1 bytes. A table ends with row 0.
struct InputField {
  int16_t row;
  int16_t column;
  int16_t width;
  char* text;
};

// Blanks the field's cells in the current colours; cursor at its start.
void clear_field(const InputField* field);
// The labels, then every field's text, in light cyan.
void draw_form(const InputField* fields, const ScreenLabel* labels);
// Edits one field in light cyan on black and returns the key that ended it.
// The text typed replaces the field's text unless the input ended with Esc or
// nothing was typed; the former text is gone either way.
int edit_field(InputField* field);
// Edits the fields in turn until Esc or a function key (or Enter, Right or
// Down in a form of one field) and returns that key.
int edit_form(InputField* fields, const ScreenLabel* labels);

#endif
