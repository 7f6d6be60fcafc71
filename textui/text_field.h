// Fields that keep their text while it is edited, for forms that change
// stored records: the text is shown from its start, the cursor goes to its
// end, and typing inserts where the cursor stands. A field may hold more
// characters than it has cells: the view then follows the cursor.
#ifndef QVN_TEXTUI_TEXT_FIELD_H
#define QVN_TEXTUI_TEXT_FIELD_H

#include <stdint.h>

enum {
  KEY_TAB = 9,
  KEY_SHIFT_TAB = 128 + 0x0F,
  KEY_F3 = 189,
  KEY_F8 = 194,
  KEY_F9 = 195,
  KEY_INS = 128 + 0x52,
  KEY_DEL = 128 + 0x53,
  // Attributes of a form's fields: being edited, and at rest.
  FIELD_EDIT_ATTRIBUTE = 0x0B,  // light cyan on black
  FIELD_REST_ATTRIBUTE = 0x1E   // yellow on blue
};

// One field at a row and column of the current text window: cells cells
// wide, holding up to max characters in text (max + 1 bytes, NUL-terminated).
struct TextField {
  int16_t row;
  int16_t column;
  int16_t cells;
  int16_t max;
  char* text;
};

// Shows the field's text from its start in the rest attribute.
void draw_text_field(const TextField* field);
// Edits the text in place and gives the key that ended the edit (get_key
// codes): Enter, Tab, Shift-Tab, Up, Down, PgUp, PgDn, Esc, F1-F10, and Left
// at the start of the text or Right at its end. Characters 20h-7Eh and
// 80h-FEh (the PC's accented letters) are inserted at the cursor; Backspace
// and Del remove one, Left, Right, Home and End move. A character that does
// not fit rings the bell.
int edit_text_field(TextField* field);

// Called when the user leaves field index of a form (the caller may check or
// rewrite its text; the form draws it again afterwards).
typedef void (*FieldLeft)(int index);

// Edits the fields in turn, starting with *current: Enter, Tab, Down and
// Right at a field's end go to the next field (the first after the last);
// Shift-Tab, Up and Left at a field's start to the one before. Gives F10 or
// Esc, the keys that end a form, with *current the field last edited.
int edit_text_form(TextField* fields, int count, int* current, FieldLeft left);

#endif
