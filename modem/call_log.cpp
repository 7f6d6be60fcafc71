#include "modem/call_log.h"

#include <dos.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "dialer/config.h"
#include "dialer/contact_display.h"
#include "dialer/popup.h"
#include "modem/dial_flow.h"

static char date_text[9];
static char time_text[9];
static char entry[LOG_LINE_LENGTH + 48];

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

void log_call(int manual) {
  char name[sizeof contact_buffer.company + sizeof contact_buffer.name1 + sizeof contact_buffer.name2];
  if (manual) {
    strcpy(name, "Manual Entry");
  } else if (!name_order) {
    cut(name, contact_buffer.company, sizeof contact_buffer.company - 1);
  } else {
    cut(name, contact_buffer.name1, sizeof contact_buffer.name1 - 1);
    trim_right(name);
    strcat(name, " ");
    const size_t n = strlen(name);
    cut(name + n, contact_buffer.name2, sizeof contact_buffer.name2 - 1);
  }
  const char* date = log_date_text();
  const char* line = format_log_entry(date, log_time_text(), dial_string, name);
  write(log_file, line, LOG_LINE_LENGTH);
}
