// Between a record's fixed fields and a form's texts, as the address-book
// tool lays texts out: a stored text is NUL-terminated and zero-filled in
// its field, without blanks around it.
#ifndef QVN_EDITOR_FORM_TEXT_H
#define QVN_EDITOR_FORM_TEXT_H

#include <stdint.h>

#include "dialer/contact_record.h"
#include "textui/text_field.h"
#include "textui/window.h"

// The one form open at a time keeps its texts and fields here.
enum { FORM_FIELDS_MAX = 24, FORM_SPACE_BYTES = 440 };
extern TextField form_fields[FORM_FIELDS_MAX];
extern char form_space[FORM_SPACE_BYTES];

// Where a form's field stands and which text of the form space it edits.
struct FieldSpec {
  uint8_t row;
  uint8_t column;
  uint8_t cells;
  uint8_t max;
  uint16_t offset;  // of the text in form_space
};
// Sets form_fields from a table of count fields and draws them.
void lay_out_form(const FieldSpec* specs, int count);

// A form in a framed window: where it stands, its labels and fields, what
// is called when the user leaves a field, and take, which checks the texts
// and, when all are sound, writes them into the record (false with
// *current at the faulty field after a message, the record untouched).
typedef bool (*FormTake)(void* record, int* current);
struct FormPlan {
  uint8_t left, top, right, bottom;
  const ScreenLabel* labels;
  const FieldSpec* specs;
  int16_t count;
  FieldLeft field_left;
  FormTake take;
};
// Runs the form over the screen (kept in DOS memory) until F10 with sound
// fields (true) or Esc (false); the texts must have been filled.
bool run_form(const FormPlan* plan, const char* title, void* record);

// message with its '?' made the digit of number n (0-3 for #1-#4).
const char* with_number(char* message, const char* pattern, int n);

// The text of a field (up to its NUL or the field's end), at most max
// characters, into to (max + 1 bytes).
void field_to_text(char* to, int max, const char* field, int width);
// True when the text holds nothing but blanks.
bool is_blank_text(const char* text);
// Stores a form's text in a field of width bytes: blanks around it dropped,
// control characters made blanks, zero bytes after it. A field whose text
// already reads the same keeps its bytes.
void put_field_text(char* field, int width, const char* text);

// The 21 positions of number n (blanks past a NUL inside them).
void number_field_of(const ContactRecord* record, int n, char* field);
// Lays a typed number out in 21 positions as the address-book tool does:
// the groups as written when they fit, else regrouped at the dashes and dots
// (dialer/number_groups.h). Gives NUMBER_PLACED, NUMBER_BAD_CHARACTER or
// NUMBER_TOO_LONG.
int place_typed_number(const char* text, char* field);

// A dial letter as typed: nothing, Z, or one letter from first to last
// (either case).
bool dial_letter_ok(const char* text, char first, char last);
// Stores it as the tool does: the letter upper case, or a blank for none,
// then a NUL.
void put_dial_letter(char* field, const char* text);

#endif
