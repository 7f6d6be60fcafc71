// The 21 positions of a telephone number in a ContactRecord, and how a number
// as the user writes it is laid out in them. One rule for every program that
// writes numbers (the address-book tool on the host, the editor on DOS).
//
// A number field is four groups of fixed positions (1-based): 1-3, 4-8, 9-14
// and 15-21. Groups are placed from the right: the last group written goes in
// 15-21, the one before in 9-14, then 4-8, then 1-3, each left-aligned in its
// positions; positions not taken are blanks. A group holds digits and the
// modem's dialling characters * # , ! @ W P T (w p t are taken as upper case).
#ifndef QVN_DIALER_NUMBER_GROUPS_H
#define QVN_DIALER_NUMBER_GROUPS_H

#include <stdint.h>

enum {
  NUMBER_FIELD_CHARS = 21,
  NUMBER_GROUP_COUNT = 4,
  // The longest text number_groups_text writes: 21 characters, 3 blanks.
  NUMBER_TEXT_MAX = 24,
  NUMBER_FAULT_GROUP_MAX = 63
};

enum {
  NUMBER_PLACED = 0,
  NUMBER_BAD_CHARACTER = 1,    // fault.character cannot be dialled
  NUMBER_TOO_MANY_GROUPS = 2,  // fault.groups groups, more than four
  NUMBER_GROUP_TOO_LONG = 3,   // fault.group does not fit the positions of fault.slot
  NUMBER_TOO_LONG = 4,         // more dialling characters than the 21 positions
  NUMBER_NOTHING_TO_DIAL = 5   // no dialling character at all
};

// What number_place found wrong, for the caller's message.
struct NumberFault {
  char character;
  int16_t groups;
  int16_t slot;  // 0-3: positions 1-3, 4-8, 9-14, 15-21
  int16_t group_length;
  char group[NUMBER_FAULT_GROUP_MAX + 1];  // the group as placed, cut to 63 characters
};

// First position (0-based) and width of each group's positions.
extern const uint8_t number_slot_start[NUMBER_GROUP_COUNT];
extern const uint8_t number_slot_width[NUMBER_GROUP_COUNT];

// True for a character that a group may hold (after w p t are made upper case).
bool number_is_dial_character(char c);

// The strict placement: the text (length bytes) is up to four groups
// separated by blanks or tabs; dashes, dots and brackets inside a group are
// dropped; a "+" is refused like any other character that does not dial. A
// blank text gives 21 blanks. field receives 21
// characters (no NUL). Gives NUMBER_PLACED or the fault; fault may be null.
int number_place(const char* text, int length, char* field, NumberFault* fault);

// The lenient placement of a number that number_place refuses: the number is
// split at its dashes, dots, brackets, slashes and blanks, and the parts are
// joined from the right into the groups' positions (only parts that the
// writer joined with a dash or a dot may share a group); when that fails,
// its characters fill the positions from the right, 15-21 first. Characters
// that cannot be dialled are dropped, and *dropped_characters says so.
// Gives NUMBER_PLACED, NUMBER_NOTHING_TO_DIAL or NUMBER_TOO_LONG.
int number_regroup(const char* text, int length, char* field, bool* dropped_characters);

// The groups of a field (21 characters) joined by one blank each, the way a
// user writes them, with a NUL: at most NUMBER_TEXT_MAX characters. Gives
// the length; 0 for a blank field.
int number_groups_text(const char* field, char* text);

#endif
