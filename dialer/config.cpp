#include "dialer/config.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

char predial_strings[CONFIG_DIAL_STRINGS][CONFIG_DIAL_STRING_MAX + 1];
char postdial_strings[CONFIG_DIAL_STRINGS][CONFIG_DIAL_STRING_MAX + 1];
bool name_order;
bool log_wanted;
int16_t port_number;

static const ComPort com_ports[COM_PORT_COUNT] = {
    {0x3F8, 4, 0x0C, 0xFFEF},
    {0x2F8, 3, 0x0B, 0xFFF7},
    {0x3E8, 4, 0x0C, 0xFFEF},
    {0x2E8, 3, 0x0B, 0xFFF7},
};

// A text field may lack its NUL: the copy stops at the field's end or at
// limit characters, whichever comes first, and is always terminated.
static void copy_field(char* to, const char* field, int field_width, int limit) {
  int n = 0;
  while (n < field_width && n < limit && field[n] != '\0') {
    to[n] = field[n];
    ++n;
  }
  to[n] = '\0';
}

char* trim_right(char* text) {
  size_t n = strlen(text);
  while (n > 0 && isspace((unsigned char)text[n - 1])) --n;
  text[n] = '\0';
  return text;
}

void load_config(int fd, ConfigRecord* record) {
  memcpy(record, &config_default, sizeof(ConfigRecord));
  // A text-mode read gathers the file's bytes in the buffer it is given and
  // drops carriage returns in place, so the cells past the count it returns
  // may hold raw bytes of the file (after a Ctrl-Z, or the tail that the
  // dropped carriage returns left behind). Only the bytes returned go over
  // the defaults; reading on until the end of the data fills the record as
  // far as the file goes. The buffer lives on the stack only for the read:
  // the dialer's memory is counted.
  char incoming[CONFIG_RECORD_SIZE];
  char* buffer = (char*)record;
  int total = 0;
  while (total < CONFIG_RECORD_SIZE) {
    int n = (int)read(fd, incoming, (unsigned)(CONFIG_RECORD_SIZE - total));
    if (n <= 0) break;
    memcpy(buffer + total, incoming, (size_t)n);
    total += n;
  }

  copy_field(dial_command, record->prefix, sizeof record->prefix, DIAL_COMMAND_MAX - 1);
  strcat(dial_command, "~");

  copy_field(init_command, record->init, sizeof record->init, INIT_COMMAND_MAX - 2);
  trim_right(init_command);
  strcat(init_command, "\r~");

  for (int i = 0; i < CONFIG_DIAL_STRINGS; ++i) {
    copy_field(predial_strings[i], record->predial[i], sizeof record->predial[i], CONFIG_DIAL_STRING_MAX);
    copy_field(postdial_strings[i], record->postdial[i], sizeof record->postdial[i], CONFIG_DIAL_STRING_MAX);
  }

  name_order = record->order[0] != 'C';
  log_wanted = record->log[0] != 'N';
}

bool select_port(const ConfigRecord* record) {
  char text[sizeof record->port + 1];
  copy_field(text, record->port, sizeof record->port, sizeof record->port);
  port_number = (int16_t)atoi(text);
  if (port_number < 1 || port_number > COM_PORT_COUNT) {
    memset(&com_port, 0, sizeof com_port);
    return false;
  }
  com_port = com_ports[port_number - 1];
  return true;
}
