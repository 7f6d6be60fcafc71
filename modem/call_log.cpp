#include "modem/call_log.h"

#include <ctype.h>
#include <dos.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char date_text[9];
static char time_text[9];
static char entry[LOG_LINE_LENGTH + 48];
static char name_text[LOG_NAME_WIDTH + 1];

const char* log_date_text() {
  union REGS r = {};
  r.h.ah = 0x2A;
  int86(0x21, &r, &r);
  char year[8];
  snprintf(year, sizeof year, "%u", (unsigned)r.x.cx);
  snprintf(date_text, sizeof date_text, "%u/%u/%s", (unsigned)r.h.dh, (unsigned)r.h.dl, year + 2);
  return date_text;
}

const char* log_time_text() {
  union REGS r = {};
  r.h.ah = 0x2C;
  int86(0x21, &r, &r);
  unsigned hour = r.h.ch;
  const char letter = hour >= 12 ? 'P' : 'A';
  hour %= 12;
  if (hour == 0) hour = 12;
  snprintf(time_text, sizeof time_text, "%u:%02u %cM", hour, (unsigned)r.h.cl, letter);
  return time_text;
}

// Copies at most width characters of text; the copy always ends.
static void cut(char* to, const char* text, int width) {
  int n = 0;
  while (n < width && text[n] != '\0') {
    to[n] = text[n];
    ++n;
  }
  to[n] = '\0';
}

const char* format_log_entry(const char* date, const char* time, const char* dialled, const char* name) {
  // Cut within their columns so that every entry is one line of 80.
  char dial_column[LOG_DIAL_WIDTH + 1];
  char name_column[LOG_NAME_WIDTH + 1];
  cut(dial_column, dialled, LOG_DIAL_WIDTH);
  cut(name_column, name, LOG_NAME_WIDTH);
  snprintf(entry, sizeof entry, "%-8s - %-8s - %-22s - %-32s\n", date, time, dial_column, name_column);
  return entry;
}

// Appends at most length characters of text to name, which keeps at most the
// name column's width.
static void append(char* name, const char* text, int length) {
  int n = (int)strlen(name);
  for (int i = 0; i < length && n < LOG_NAME_WIDTH; ++i) name[n++] = text[i];
  name[n] = '\0';
}

static int field_length(const FieldText* field) {
  int n = 0;
  while (n < field->width && field->text[n] != '\0') ++n;
  return n;
}

const char* log_name_text(const CallParty* party) {
  name_text[0] = '\0';
  if (party->manual) {
    append(name_text, "Manual Entry", 12);
  } else if (party->company_order) {
    append(name_text, party->company.text, field_length(&party->company));
  } else {
    int first = field_length(&party->first);
    while (first > 0 && isspace((unsigned char)party->first.text[first - 1])) --first;
    append(name_text, party->first.text, first);
    append(name_text, " ", 1);
    append(name_text, party->second.text, field_length(&party->second));
  }
  return name_text;
}

void log_call(int log_file, const char* dialled, const CallParty* party) {
  const char* date = log_date_text();
  const char* line = format_log_entry(date, log_time_text(), dialled, log_name_text(party));
  write(log_file, line, LOG_LINE_LENGTH);
}
