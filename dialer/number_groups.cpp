#include "dialer/number_groups.h"

#include <string.h>

const uint8_t number_slot_start[NUMBER_GROUP_COUNT] = {0, 3, 8, 14};
const uint8_t number_slot_width[NUMBER_GROUP_COUNT] = {3, 5, 6, 7};

static const char dial_characters[] = "*#,!@WPT";

bool number_is_dial_character(char c) {
  if (c >= '0' && c <= '9') return true;
  return c != '\0' && strchr(dial_characters, c) != 0;
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

static char dial_form(char c) { return (c == 'w' || c == 'p' || c == 't') ? (char)(c - 'a' + 'A') : c; }

// Dropped inside a strict group.
static bool is_group_mark(char c) { return c == '-' || c == '.' || c == '(' || c == ')'; }

// Where the lenient form splits a number.
static bool is_separator(char c) { return is_blank(c) || is_group_mark(c) || c == '/'; }

static void fill_blanks(char* field) { memset(field, ' ', NUMBER_FIELD_CHARS); }

// The text after its leading blanks. A leading "+" is no dialling
// character: a number in international form is turned into the digits
// dialled from the user's country before it is placed, or refused.
static int skip_lead(const char* text, int length, int i) {
  while (i < length && is_blank(text[i])) ++i;
  return i;
}

int number_place(const char* text, int length, char* field, NumberFault* fault) {
  NumberFault local;
  if (!fault) fault = &local;
  memset(fault, 0, sizeof *fault);
  fill_blanks(field);
  int i = 0;
  while (i < length && is_blank(text[i])) ++i;
  if (i == length) return NUMBER_PLACED;
  i = skip_lead(text, length, i);

  // First every character is checked and the groups counted, as a fault of
  // either kind refuses the whole number.
  int starts[NUMBER_GROUP_COUNT];
  int groups = 0;
  for (int at = i; at < length;) {
    while (at < length && is_blank(text[at])) ++at;
    if (at == length) break;
    int start = at, kept = 0;
    for (; at < length && !is_blank(text[at]); ++at) {
      char c = dial_form(text[at]);
      if (is_group_mark(c)) continue;
      if (!number_is_dial_character(c)) {
        fault->character = c;
        return NUMBER_BAD_CHARACTER;
      }
      ++kept;
    }
    // A group of nothing but marks, such as a lone dash, is no group.
    if (kept == 0) continue;
    if (groups < NUMBER_GROUP_COUNT) starts[groups] = start;
    ++groups;
  }
  if (groups > NUMBER_GROUP_COUNT) {
    fault->groups = (int16_t)groups;
    return NUMBER_TOO_MANY_GROUPS;
  }

  char placed[NUMBER_FIELD_CHARS];
  fill_blanks(placed);
  int skipped = NUMBER_GROUP_COUNT - groups;
  for (int g = 0; g < groups; ++g) {
    int slot = skipped + g;
    int n = 0;
    for (int at = starts[g]; at < length && !is_blank(text[at]); ++at) {
      char c = dial_form(text[at]);
      if (is_group_mark(c)) continue;
      if (n < NUMBER_FAULT_GROUP_MAX) fault->group[n] = c;
      if (n < number_slot_width[slot]) placed[number_slot_start[slot] + n] = c;
      ++n;
    }
    if (n > number_slot_width[slot]) {
      fault->group[n < NUMBER_FAULT_GROUP_MAX ? n : NUMBER_FAULT_GROUP_MAX] = '\0';
      fault->group_length = (int16_t)n;
      fault->slot = (int16_t)slot;
      return NUMBER_GROUP_TOO_LONG;
    }
  }
  memset(fault->group, 0, sizeof fault->group);
  memcpy(field, placed, NUMBER_FIELD_CHARS);
  return NUMBER_PLACED;
}

int number_regroup(const char* text, int length, char* field, bool* dropped_characters) {
  fill_blanks(field);
  *dropped_characters = false;
  int i = 0;
  while (i < length && is_blank(text[i])) ++i;
  i = skip_lead(text, length, i);

  // The dialling characters, cut into parts at the separators; a part
  // remembers whether a blank (not only a dash or a dot) came before it.
  char chars[NUMBER_FIELD_CHARS];
  int part_start[NUMBER_FIELD_CHARS + 1];
  bool after_blank[NUMBER_FIELD_CHARS + 1];
  int total = 0, parts = 0;
  bool blank_seen = false, in_part = false;
  for (; i < length; ++i) {
    char c = dial_form(text[i]);
    if (is_separator(c)) {
      blank_seen = blank_seen || is_blank(c);
      in_part = false;
    } else if (number_is_dial_character(c)) {
      if (total == NUMBER_FIELD_CHARS) return NUMBER_TOO_LONG;
      if (!in_part) {
        part_start[parts] = total;
        after_blank[parts] = blank_seen;
        ++parts;
        in_part = true;
      }
      blank_seen = false;
      chars[total++] = c;
    } else {
      *dropped_characters = true;
    }
  }
  if (parts == 0) return NUMBER_NOTHING_TO_DIAL;
  part_start[parts] = total;

  // Parts joined from the right into each group's positions.
  char placed[NUMBER_FIELD_CHARS];
  fill_blanks(placed);
  int next = parts;
  for (int slot = NUMBER_GROUP_COUNT - 1; slot >= 0 && next > 0; --slot) {
    int end = part_start[next];
    int first = next - 1;
    if (end - part_start[first] > number_slot_width[slot]) break;
    while (first > 0 && !after_blank[first] && end - part_start[first - 1] <= number_slot_width[slot]) --first;
    memcpy(placed + number_slot_start[slot], chars + part_start[first], (size_t)(end - part_start[first]));
    next = first;
  }
  if (next == 0) {
    memcpy(field, placed, NUMBER_FIELD_CHARS);
    return NUMBER_PLACED;
  }

  // Otherwise the characters from the right, each group's positions in turn.
  int left = total;
  for (int slot = NUMBER_GROUP_COUNT - 1; slot >= 0 && left > 0; --slot) {
    int take = left < number_slot_width[slot] ? left : number_slot_width[slot];
    memcpy(field + number_slot_start[slot], chars + left - take, (size_t)take);
    left -= take;
  }
  return NUMBER_PLACED;
}

int number_groups_text(const char* field, char* text) {
  int n = 0;
  for (int slot = 0; slot < NUMBER_GROUP_COUNT; ++slot) {
    const char* group = field + number_slot_start[slot];
    int width = number_slot_width[slot];
    while (width > 0 && group[width - 1] == ' ') --width;
    if (width == 0) continue;
    if (n > 0) text[n++] = ' ';
    memcpy(text + n, group, (size_t)width);
    n += width;
  }
  text[n] = '\0';
  return n;
}
