#include "editor/contact_form.h"

#include <string.h>

#include "dialer/number_groups.h"
#include "editor/form_text.h"
#include "textui/message_box.h"

enum {
  FORM_LEFT = 3,
  FORM_TOP = 2,
  FORM_RIGHT = 77,
  FORM_BOTTOM = 22,
  NAME1_MAX = 14,
  NAME2_MAX = 33,
  COMPANY_MAX = 45,
  NUMBER_TYPED_MAX = 30,
  EXT_MAX = 4,
  LABEL_MAX = 5,
  NOTES_MAX = 106,
  // Field indexes: the three names, five for each number, the notes.
  F_NAME1 = 0,
  F_NAME2 = 1,
  F_COMPANY = 2,
  F_FIRST_NUMBER = 3,
  PER_NUMBER = 5,
  F_NOTES = F_FIRST_NUMBER + PER_NUMBER * CONTACT_NUMBERS,
  FIELD_COUNT = F_NOTES + 1
};

struct ContactTexts {
  char name1[NAME1_MAX + 1];
  char name2[NAME2_MAX + 1];
  char company[COMPANY_MAX + 1];
  char number_text[CONTACT_NUMBERS][NUMBER_TYPED_MAX + 1];
  char ext[CONTACT_NUMBERS][EXT_MAX + 1];
  char label[CONTACT_NUMBERS][LABEL_MAX + 1];
  char pre[CONTACT_NUMBERS][2];
  char post[CONTACT_NUMBERS][2];
  char notes[NOTES_MAX + 1];
};
static_assert(sizeof(ContactTexts) <= FORM_SPACE_BYTES, "the contact form fits the form space");
static_assert((int)FIELD_COUNT <= (int)FORM_FIELDS_MAX, "the contact form's fields fit");

static ContactTexts& t = *(ContactTexts*)form_space;
static TextField* const fields = form_fields;

static const ScreenLabel form_labels[] = {
    {2, 2, "First name"},  {2, 30, "Name"},   {3, 2, "Company"},  {5, 7, "Number"},
    {5, 33, "Ext"},        {5, 39, "Text"},   {5, 46, "Pre"},     {5, 51, "Post"},
    {6, 2, "#1"},          {7, 2, "#2"},      {8, 2, "#3"},       {9, 2, "#4"},
    {11, 2, "Notes"},      {14, 2, "Pre A-H, post I-P; Z asks, blank none"},
    {19, 2, "Tab=Next  Shift-Tab=Back  F10=Save  Esc=Cancel"},
    {0, 0, 0}};

static int number_field(int n, int part) { return F_FIRST_NUMBER + PER_NUMBER * n + part; }

#define AT(member) (uint16_t) __builtin_offsetof(ContactTexts, member)
#define NUMBER_ROW(n)                                                                                    \
  {6 + n, 5, 26, NUMBER_TYPED_MAX, AT(number_text[n])}, {6 + n, 33, EXT_MAX, EXT_MAX, AT(ext[n])},       \
      {6 + n, 39, LABEL_MAX, LABEL_MAX, AT(label[n])}, {6 + n, 47, 1, 1, AT(pre[n])}, {6 + n, 52, 1, 1, AT(post[n])}
static const FieldSpec field_specs[FIELD_COUNT] = {
    {2, 13, NAME1_MAX, NAME1_MAX, AT(name1)},
    {2, 35, NAME2_MAX, NAME2_MAX, AT(name2)},
    {3, 13, COMPANY_MAX, COMPANY_MAX, AT(company)},
    NUMBER_ROW(0),
    NUMBER_ROW(1),
    NUMBER_ROW(2),
    NUMBER_ROW(3),
    {12, 2, 71, NOTES_MAX, AT(notes)},
};
#undef NUMBER_ROW
#undef AT

static void letter_text(char* to, char stored) {
  to[0] = (stored != ' ' && (unsigned char)stored > ' ' && (unsigned char)stored != 0xFF) ? stored : '\0';
  to[1] = '\0';
}

static void fill_fields(const ContactRecord* r) {
  field_to_text(t.name1, NAME1_MAX, r->name1, sizeof r->name1);
  field_to_text(t.name2, NAME2_MAX, r->name2, sizeof r->name2);
  field_to_text(t.company, COMPANY_MAX, r->company, sizeof r->company);
  for (int n = 0; n < CONTACT_NUMBERS; ++n) {
    char field[NUMBER_FIELD_CHARS];
    number_field_of(r, n, field);
    number_groups_text(field, t.number_text[n]);
    field_to_text(t.ext[n], EXT_MAX, r->ext[n], sizeof r->ext[n]);
    field_to_text(t.label[n], LABEL_MAX, r->label[n], sizeof r->label[n]);
    letter_text(t.pre[n], r->pre[n][0]);
    letter_text(t.post[n], r->post[n][0]);
  }
  field_to_text(t.notes, NOTES_MAX, r->notes, sizeof r->notes);
}

// A number field the user has left shows its groups as they will be stored.
static void number_left(int index) {
  if (index < F_FIRST_NUMBER || index >= F_NOTES || (index - F_FIRST_NUMBER) % PER_NUMBER != 0) return;
  char* text = fields[index].text;
  char field[NUMBER_FIELD_CHARS];
  if (place_typed_number(text, field) == NUMBER_PLACED) number_groups_text(field, text);
}

static bool refuse(char* message, int field, int* current) {
  show_alert(message);
  *current = field;
  return false;
}

// Checks every field first, then writes them into record; false (with
// *current at the faulty field, record untouched) after a message.
static bool take_fields(ContactRecord* record, int* current) {
  char message[80];
  if (is_blank_text(t.name1) && is_blank_text(t.name2) && is_blank_text(t.company)) {
    strcpy(message, "A contact needs a name or a company. Press ");
    return refuse(message, F_NAME1, current);
  }
  char placed[CONTACT_NUMBERS][NUMBER_FIELD_CHARS];
  for (int n = 0; n < CONTACT_NUMBERS; ++n) {
    int result = place_typed_number(t.number_text[n], placed[n]);
    if (result == NUMBER_BAD_CHARACTER) {
      with_number(message, "Number #?: only digits and * # , ! @ W P T dial. Press ", n);
      return refuse(message, number_field(n, 0), current);
    }
    if (result != NUMBER_PLACED) {
      with_number(message, "Number #? is longer than 21 places. Press ", n);
      return refuse(message, number_field(n, 0), current);
    }
    if (!dial_letter_ok(t.pre[n], 'A', 'H')) {
      with_number(message, "Pre-dial letter #?: A-H, Z or blank. Press ", n);
      return refuse(message, number_field(n, 3), current);
    }
    if (!dial_letter_ok(t.post[n], 'I', 'P')) {
      with_number(message, "Post-dial letter #?: I-P, Z or blank. Press ", n);
      return refuse(message, number_field(n, 4), current);
    }
  }

  put_field_text(record->name1, sizeof record->name1, t.name1);
  put_field_text(record->name2, sizeof record->name2, t.name2);
  put_field_text(record->company, sizeof record->company, t.company);
  for (int n = 0; n < CONTACT_NUMBERS; ++n) {
    char before[NUMBER_FIELD_CHARS], shown[NUMBER_TEXT_MAX + 1];
    number_field_of(record, n, before);
    number_groups_text(before, shown);
    // A number left as it was shown keeps its positions.
    bool whole = memchr(record->number[n], '\0', NUMBER_FIELD_CHARS) == 0 && record->number[n][NUMBER_FIELD_CHARS] == '\0';
    if (!whole || strcmp(shown, t.number_text[n]) != 0) {
      memcpy(record->number[n], placed[n], NUMBER_FIELD_CHARS);
      record->number[n][NUMBER_FIELD_CHARS] = '\0';
    }
    put_field_text(record->ext[n], sizeof record->ext[n], t.ext[n]);
    put_field_text(record->label[n], sizeof record->label[n], t.label[n]);
    put_dial_letter(record->pre[n], t.pre[n]);
    put_dial_letter(record->post[n], t.post[n]);
  }
  put_field_text(record->notes, sizeof record->notes, t.notes);
  return true;
}

static bool take_record(void* record, int* current) { return take_fields((ContactRecord*)record, current); }

static const FormPlan plan = {FORM_LEFT,   FORM_TOP,    FORM_RIGHT,  FORM_BOTTOM, form_labels,
                              field_specs, FIELD_COUNT, number_left, take_record};

bool edit_contact(ContactRecord* record, bool is_new) {
  fill_fields(record);
  return run_form(&plan, is_new ? " New contact " : " Edit contact ", record);
}
