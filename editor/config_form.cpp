#include "editor/config_form.h"

#include <string.h>

#include "editor/form_text.h"
#include "textui/message_box.h"

enum {
  FORM_LEFT = 3,
  FORM_TOP = 3,
  FORM_RIGHT = 77,
  FORM_BOTTOM = 21,
  INIT_MAX = 24,
  PREFIX_MAX = 4,
  F_PORT = 0,
  F_INIT = 1,
  F_PREFIX = 2,
  F_ORDER = 3,
  F_LOG = 4,
  F_FIRST_PRE = 5,
  F_FIRST_POST = F_FIRST_PRE + CONFIG_DIAL_STRINGS,
  FIELD_COUNT = F_FIRST_POST + CONFIG_DIAL_STRINGS
};

struct ConfigTexts {
  char port[2];
  char init[INIT_MAX + 1];
  char prefix[PREFIX_MAX + 1];
  char order[2];
  char log_letter[2];
  char predial[CONFIG_DIAL_STRINGS][CONFIG_DIAL_STRING_MAX + 1];
  char postdial[CONFIG_DIAL_STRINGS][CONFIG_DIAL_STRING_MAX + 1];
};
static_assert(sizeof(ConfigTexts) <= FORM_SPACE_BYTES, "the settings form fits the form space");
static_assert((int)FIELD_COUNT <= (int)FORM_FIELDS_MAX, "the settings form's fields fit");

static ConfigTexts& t = *(ConfigTexts*)form_space;
static TextField* const fields = form_fields;

static const ScreenLabel form_labels[] = {
    {2, 2, "Port (1-4)"},
    {2, 17, "Init"},
    {2, 49, "Prefix"},
    {3, 2, "Order (N/C)"},
    {3, 17, "Log (L/N)"},
    {5, 4, "Pre-dial strings"},
    {5, 40, "Post-dial strings"},
    {6, 2, "A"}, {7, 2, "B"}, {8, 2, "C"}, {9, 2, "D"}, {10, 2, "E"}, {11, 2, "F"}, {12, 2, "G"}, {13, 2, "H"},
    {6, 38, "I"}, {7, 38, "J"}, {8, 38, "K"}, {9, 38, "L"}, {10, 38, "M"}, {11, 38, "N"}, {12, 38, "O"}, {13, 38, "P"},
    {16, 2, "Tab=Next  Shift-Tab=Back  F10=Save  Esc=Cancel"},
    {0, 0, 0}};

#define AT(member) (uint16_t) __builtin_offsetof(ConfigTexts, member)
#define DIAL_ROW(i)                                                      \
  {6 + i, 4, CONFIG_DIAL_STRING_MAX, CONFIG_DIAL_STRING_MAX, AT(predial[i])}
#define POST_ROW(i) {6 + i, 40, CONFIG_DIAL_STRING_MAX, CONFIG_DIAL_STRING_MAX, AT(postdial[i])}
static const FieldSpec field_specs[FIELD_COUNT] = {
    {2, 13, 1, 1, AT(port)},
    {2, 22, INIT_MAX, INIT_MAX, AT(init)},
    {2, 56, PREFIX_MAX, PREFIX_MAX, AT(prefix)},
    {3, 14, 1, 1, AT(order)},
    {3, 27, 1, 1, AT(log_letter)},
    DIAL_ROW(0), DIAL_ROW(1), DIAL_ROW(2), DIAL_ROW(3), DIAL_ROW(4), DIAL_ROW(5), DIAL_ROW(6), DIAL_ROW(7),
    POST_ROW(0), POST_ROW(1), POST_ROW(2), POST_ROW(3), POST_ROW(4), POST_ROW(5), POST_ROW(6), POST_ROW(7),
};
#undef DIAL_ROW
#undef POST_ROW
#undef AT

static void fill_texts(const ConfigRecord* c) {
  field_to_text(t.port, 1, c->port, sizeof c->port);
  field_to_text(t.init, INIT_MAX, c->init, sizeof c->init);
  field_to_text(t.prefix, PREFIX_MAX, c->prefix, sizeof c->prefix);
  t.order[0] = c->order[0] == 'C' ? 'C' : 'N';
  t.order[1] = '\0';
  t.log_letter[0] = c->log[0] == 'N' ? 'N' : 'L';
  t.log_letter[1] = '\0';
  for (int i = 0; i < CONFIG_DIAL_STRINGS; ++i) {
    field_to_text(t.predial[i], CONFIG_DIAL_STRING_MAX, c->predial[i], sizeof c->predial[i]);
    field_to_text(t.postdial[i], CONFIG_DIAL_STRING_MAX, c->postdial[i], sizeof c->postdial[i]);
  }
}

static bool refuse(const char* message, int field, int* current) {
  show_alert(message);
  *current = field;
  return false;
}

// Modem commands travel as plain ASCII.
static bool modem_text(const char* text) {
  for (; *text; ++text)
    if ((unsigned char)*text < 0x20 || (unsigned char)*text > 0x7E) return false;
  return true;
}

static char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

// The text as the tool stores a modem text: as typed, zero bytes after it.
static void put_modem_text(char* field, int width, const char* text) {
  memset(field, 0, (size_t)width);
  memcpy(field, text, strlen(text));
}

static bool take_fields(ConfigRecord* c, int* current) {
  if (!(t.port[0] >= '1' && t.port[0] <= '4' && t.port[1] == '\0'))
    return refuse("Port: 1, 2, 3 or 4. Press ", F_PORT, current);
  for (int i = 0; i < FIELD_COUNT; ++i) {
    if (i == F_PORT || i == F_ORDER || i == F_LOG) continue;
    if (!modem_text(fields[i].text))
      return refuse("Modem texts take plain ASCII only. Press ", i, current);
  }
  char o = upper(t.order[0]), l = upper(t.log_letter[0]);
  if (o != 'N' && o != 'C') return refuse("Order: N (name) or C (company). Press ", F_ORDER, current);
  if (l != 'L' && l != 'N') return refuse("Log: L (log calls) or N (none). Press ", F_LOG, current);

  put_modem_text(c->port, sizeof c->port, t.port);
  put_modem_text(c->init, sizeof c->init, t.init);
  put_modem_text(c->prefix, sizeof c->prefix, t.prefix);
  c->order[0] = o;
  c->order[1] = '\0';
  c->log[0] = l;
  c->log[1] = '\0';
  for (int i = 0; i < CONFIG_DIAL_STRINGS; ++i) {
    put_modem_text(c->predial[i], sizeof c->predial[i], t.predial[i]);
    put_modem_text(c->postdial[i], sizeof c->postdial[i], t.postdial[i]);
  }
  return true;
}

static bool take_record(void* record, int* current) { return take_fields((ConfigRecord*)record, current); }

static const FormPlan plan = {FORM_LEFT,   FORM_TOP,    FORM_RIGHT, FORM_BOTTOM, form_labels,
                              field_specs, FIELD_COUNT, 0,          take_record};

bool edit_config(ConfigRecord* config) {
  fill_texts(config);
  return run_form(&plan, " Settings ", config);
}
