#include "modem/modem_commands.h"

#include <dos.h>

#include "modem/serial.h"
#include "modem/tick_timer.h"
#include "textui/keys.h"
#include "textui/pc.h"

enum { HUNDREDTHS_PER_DAY = 24L * 60 * 60 * 100 };

char dial_command[DIAL_COMMAND_MAX + 1];
char init_command[INIT_COMMAND_MAX + 1];

static const char reset_command[] = "ATZ\r~";
static const char hangup_command[] = "ATH0\r~";
static const char dial_end[] = "\r";
static const char* const busy_patterns[2] = {"\r\nBUSY\r\n", "\r\n7\r\n"};

// DOS time of day (INT 21h 2Ch) in hundredths of a second since midnight.
static long time_of_day() {
  union REGS r = {};
  r.h.ah = 0x2C;
  int86(0x21, &r, &r);
  return ((r.h.ch * 60L + r.h.cl) * 60L + r.h.dh) * 100L + r.h.dl;
}

void pause_one_second() {
  const long start = time_of_day();
  for (;;) {
    long elapsed = time_of_day() - start;
    if (elapsed < 0) elapsed += HUNDREDTHS_PER_DAY;  // past midnight
    if (elapsed >= 100) return;
  }
}

int modem_send(const char* text) {
  for (; *text; ++text) {
    if (*text == '~') {
      pause_one_second();
    } else if (!com_send((uint8_t)*text)) {
      return 0;
    }
  }
  return 1;
}

void modem_open() {
  tick_hook(0);
  com_setup();
  modem_send(reset_command);
  modem_send(init_command);
  ring_reset();
}

int modem_dial(const char* dial_string) {
  int sent = modem_send(dial_command);
  sent &= modem_send(dial_string);
  sent &= modem_send(dial_end);
  ring_reset();
  return sent;
}

void modem_hangup() {
  modem_send(hangup_command);
  ring_reset();
}

void modem_close() {
  modem_send(reset_command);
  tick_unhook();
  com_setup();
  com_restore_vector();
  ring_reset();
}

// Where the BUSY wait stands in the modem's current result line.
enum ResultLine { LINE_START, LINE_SEVEN, LINE_OTHER };

int modem_wait_busy() {
  const char* cursor[2] = {busy_patterns[0], busy_patterns[1]};
  // The wait starts right after the dial command, so at a line's start.
  ResultLine line = LINE_START;
  for (;;) {
    tick_counter = WAIT_BUSY_TICKS;
    for (;;) {
      if (!ring_empty()) break;
      if (tick_counter == 0) return WAIT_ENDED;
      if (bios_key_waiting()) {
        get_key();
        return WAIT_ENDED;
      }
    }
    const char byte = (char)com_read();
    for (int i = 0; i < 2; ++i) {
      if (byte == *cursor[i]) {
        ++cursor[i];
        if (*cursor[i] == '\0') return i;
      }
    }
    // A modem set to numeric results (V0) ends a result with CR alone, so
    // its BUSY is "7\r", which the pattern "\r\n7\r\n" never completes:
    // a 7 that is a whole result line, from a line's start to its CR, is
    // the numeric BUSY too. Longer results holding a 7 are not.
    if (line == LINE_SEVEN && byte == '\r') return BUSY_NUMERIC;
    if (byte == '\r' || byte == '\n')
      line = LINE_START;
    else
      line = line == LINE_START && byte == '7' ? LINE_SEVEN : LINE_OTHER;
  }
}
