// The settings the dialer takes from QUORV.CFG (layout at ConfigRecord).
#ifndef QVN_DIALER_CONFIG_H
#define QVN_DIALER_CONFIG_H

#include <stdint.h>

#include "dialer/config_record.h"
#include "modem/modem_commands.h"
#include "modem/serial.h"

enum { COM_PORT_COUNT = 4 };

extern char predial_strings[CONFIG_DIAL_STRINGS][CONFIG_DIAL_STRING_MAX + 1];
extern char postdial_strings[CONFIG_DIAL_STRINGS][CONFIG_DIAL_STRING_MAX + 1];
extern bool name_order;
extern bool log_wanted;
extern int16_t port_number;

// Fills record with the default, then reads up to one record from the open
// file descriptor over it (text mode: the caller opened it with O_TEXT), and
// derives the settings above and the modem's dial_command and init_command,
// except the port. Reports nothing.
void load_config(int fd, ConfigRecord* record);
// Takes port_number from the record and selects its row as com_port; a number
// outside 1-4 selects none and gives false.
bool select_port(const ConfigRecord* record);
// Removes trailing white space in place and returns text.
char* trim_right(char* text);

#endif
