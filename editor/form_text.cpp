#include "editor/form_text.h"

#include <string.h>

#include "dialer/number_groups.h"
#include "editor/screen_keep.h"
#include "textui/keys.h"
#include "textui/window.h"

TextField form_fields[FORM_FIELDS_MAX];
char form_space[FORM_SPACE_BYTES];

void lay_out_form(const FieldSpec* specs, int count) {
  for (int i = 0; i < count; ++i) {
    TextField* f = &form_fields[i];
    f->row = specs[i].row;
    f->column = specs[i].column;
    f->cells = specs[i].cells;
    f->max = specs[i].max;
    f->text = form_space + specs[i].offset;
    draw_text_field(f);
  }
}

bool run_form(const FormPlan* plan, const char* title, void* record) {
  open_kept_window(plan->left, plan->top, plan->right, plan->bottom, COLOUR_LIGHT_CYAN, COLOUR_BLUE);
  draw_labels(plan->labels);
  con_set_foreground(COLOUR_WHITE);
  con_goto(30, 1);
  con_write(title);
  lay_out_form(plan->specs, plan->count);
  bool saved = false;
  int current = 0;
  while (!saved && edit_text_form(form_fields, plan->count, &current, plan->field_left) != KEY_ESC)
    saved = plan->take(record, &current);
  close_kept_window();
  return saved;
}

const char* with_number(char* message, const char* pattern, int n) {
  strcpy(message, pattern);
  char* mark = strchr(message, '?');
  if (mark) *mark = (char)('1' + n);
  return message;
}

static bool is_blank(char c) { return c == ' ' || (unsigned char)c == 0xFF; }

// The text without blanks around it: start and length.
static const char* trimmed(const char* text, int length, int* out_length) {
  while (length > 0 && is_blank(*text)) {
    ++text;
    --length;
  }
  while (length > 0 && is_blank(text[length - 1])) --length;
  *out_length = length;
  return text;
}

static int field_length(const char* field, int width) {
  const void* nul = memchr(field, '\0', (size_t)width);
  return nul ? (int)((const char*)nul - field) : width;
}

void field_to_text(char* to, int max, const char* field, int width) {
  int n = field_length(field, width);
  if (n > max) n = max;
  memcpy(to, field, (size_t)n);
  to[n] = '\0';
}

bool is_blank_text(const char* text) {
  for (; *text; ++text)
    if (!is_blank(*text)) return false;
  return true;
}

void put_field_text(char* field, int width, const char* text) {
  int length;
  const char* start = trimmed(text, (int)strlen(text), &length);
  if (length > width - 1) length = width - 1;
  int old_length;
  const char* old = trimmed(field, field_length(field, width), &old_length);
  if (old_length == length && memcmp(old, start, (size_t)length) == 0) return;
  memset(field, 0, (size_t)width);
  for (int i = 0; i < length; ++i) {
    unsigned char c = (unsigned char)start[i];
    field[i] = (char)(c < 0x20 || c == 0x7F || c == 0xFF ? ' ' : c);
  }
}

void number_field_of(const ContactRecord* record, int n, char* field) {
  int length = field_length(record->number[n], NUMBER_FIELD_CHARS);
  memset(field, ' ', NUMBER_FIELD_CHARS);
  memcpy(field, record->number[n], (size_t)length);
}

int place_typed_number(const char* text, char* field) {
  int length = (int)strlen(text);
  int result = number_place(text, length, field, 0);
  if (result == NUMBER_PLACED) return result;
  bool dropped = false;
  result = number_regroup(text, length, field, &dropped);
  // The lenient form drops what cannot be dialled; a form refuses it, so
  // that nothing typed is lost unseen.
  if (dropped) return NUMBER_BAD_CHARACTER;
  return result == NUMBER_NOTHING_TO_DIAL ? NUMBER_BAD_CHARACTER : result;
}

static char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

bool dial_letter_ok(const char* text, char first, char last) {
  int length;
  const char* letter = trimmed(text, (int)strlen(text), &length);
  if (length == 0) return true;
  char c = upper(*letter);
  return length == 1 && ((c >= first && c <= last) || c == 'Z');
}

void put_dial_letter(char* field, const char* text) {
  int length;
  const char* letter = trimmed(text, (int)strlen(text), &length);
  char c = length == 0 ? ' ' : upper(*letter);
  if (field[0] == c && field[1] == '\0') return;
  field[0] = c;
  field[1] = '\0';
}
