// What the user sees of dialling: F2 dials one of the shown contact's numbers
// with its pre-dial and post-dial strings (from a menu where the contact says
// Z), F4 a typed number; each call redials while the line is busy, hangs up on
// a key and is logged.
#ifndef QVN_DIALER_DIAL_FLOW_H
#define QVN_DIALER_DIAL_FLOW_H

enum {
  // A 24-character pre-dial string, a 21-character number and a 24-character
  // post-dial string, or a 56-character typed number; and the terminator.
  DIAL_STRING_MAX = 24 + 21 + 24
};

// The text dialled after the prefix; the log's dial column.
extern char dial_string[DIAL_STRING_MAX + 1];

void dial_contact();
void dial_manual();
// Shows the pre-dial (pre non-zero) or post-dial menu and stores the chosen
// letter as number's letter in contact_buffer.
void ask_dial_letter(int number, int pre);
// Dials dial_string until the line is not busy, then logs the call. When the
// modem does not take a dial command, an alert says so instead of the call
// window and the call ends; it is logged only if an earlier dial went out.
void place_call(int manual);

#endif
