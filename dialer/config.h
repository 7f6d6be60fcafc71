// The settings the dialer takes from QUORV.CFG (layout at ConfigRecord).
#ifndef QVN_DIALER_CONFIG_H
#define QVN_DIALER_CONFIG_H

#include <stdint.h>

#include "dialer/config_record.h"

enum {
  DIAL_COMMAND_MAX = 5,   // prefix (4) and the pause
  INIT_COMMAND_MAX = 26,  // init string (24), CR and the pause
  COM_PORT_COUNT = 4
};

// The serial port chosen by the port number: I/O base, interrupt line,
// interrupt vector and the mask ANDed into the interrupt controller's mask
// register (low byte) to let the port's line through. An io_base of 0 means
// that no port is selected.
struct ComPort {
  uint16_t io_base;
  uint8_t irq;
  uint8_t vector;
  uint16_t enable_mask;
};

extern char dial_command[DIAL_COMMAND_MAX + 1];
extern char init_command[INIT_COMMAND_MAX + 1];
extern char predial_strings[CONFIG_DIAL_STRINGS][CONFIG_DIAL_STRING_MAX + 1];
extern char postdial_strings[CONFIG_DIAL_STRINGS][CONFIG_DIAL_STRING_MAX + 1];
extern bool name_order;
extern bool log_wanted;
extern int16_t port_number;
extern ComPort com_port;

// Fills record with the default, then reads up to one record from the open
// file descriptor over it (text mode: the caller opened it with O_TEXT), and
// derives the settings above except the port. Reports nothing.
void load_config(int fd, ConfigRecord* record);
// Takes port_number from the record and selects its ComPort row; a number
// outside 1-4 selects none and gives false.
bool select_port(const ConfigRecord* record);
// Removes trailing white space in place and returns text.
char* trim_right(char* text);

#endif
