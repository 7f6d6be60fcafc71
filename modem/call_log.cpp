#include "modem/call_log.h"

#include <dos.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char date_text[9];
static char time_text[9];
static char entry[LOG_LINE_LENGTH + 1];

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

const char* format_log_entry(const char* date, const char* time, const char* dialled, const char* name) {
  // The precisions cut the texts within their columns, so that every entry
  // is one line of 80.
  snprintf(entry, sizeof entry, "%-8s - %-8s - %-22.22s - %-32.32s\n", date, time, dialled, name);
  return entry;
}

void log_call(int log_file, const char* dialled, const char* name) {
  const char* date = log_date_text();
  const char* line = format_log_entry(date, log_time_text(), dialled, name);
  write(log_file, line, LOG_LINE_LENGTH);
}
