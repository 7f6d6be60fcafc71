// The Hayes commands of a call: reset and init, dial, hang up, close, and the
// wait for the BUSY result. A "~" in any command text is a one-second pause.
#ifndef QVN_MODEM_MODEM_COMMANDS_H
#define QVN_MODEM_MODEM_COMMANDS_H

enum {
  DIAL_COMMAND_MAX = 5,     // prefix (4) and the pause
  INIT_COMMAND_MAX = 26,    // init string (24), CR and the pause
  WAIT_BUSY_TICKS = 0x112,  // about 15.05 s of silence ends the wait
  BUSY_VERBOSE = 0,
  BUSY_NUMERIC = 1,
  WAIT_ENDED = -1
};

// The configured commands, which the configuration builds at every pop-up:
// the dial prefix followed by "~", and the init string without trailing
// white space followed by "\r~".
extern char dial_command[DIAL_COMMAND_MAX + 1];
extern char init_command[INIT_COMMAND_MAX + 1];

// Sends text, pausing one second at each "~"; a byte that cannot be sent in
// time drops the rest of the text and gives 0, else 1.
int modem_send(const char* text);
// Hooks the timer, sets up the port, resets the modem and sends init_command.
void modem_open();
// Sends dial_command, the dial string and a carriage return (each tried,
// whatever became of the one before); 1 when all of them went out, 0 when
// the modem did not take the dial command whole.
int modem_dial(const char* dial_string);
void modem_hangup();
// Resets the modem and gives the timer and the port's vector back.
void modem_close();
// BUSY_VERBOSE or BUSY_NUMERIC when the modem answered BUSY in that form
// ("\r\nBUSY\r\n"; "\r\n7\r\n", or a line "7\r" as V0 gives it);
// WAIT_ENDED when a key was pressed (and taken) or the modem stayed silent
// for WAIT_BUSY_TICKS.
int modem_wait_busy();
// Waits one second by the DOS clock.
void pause_one_second();

#endif
