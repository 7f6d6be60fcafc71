#include "tools/qvnbook/phone_number.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/book_text.h"
#include "dialer/number_groups.h"

namespace qvnbook {
namespace {

struct GroupSlot {
  std::size_t start;  // 0-based position of the slot's first character
  std::size_t width;
};
// The slots from the left; groups fill them from the right.
constexpr std::array<GroupSlot, 4> kSlots = {{{0, 3}, {3, 5}, {8, 6}, {14, 7}}};

}  // namespace

NumberField place_number(std::string_view text) {
  NumberField field;
  NumberFault fault;
  switch (number_place(text.data(), static_cast<int>(text.size()), field.data(), &fault)) {
    case NUMBER_PLACED:
      return field;
    case NUMBER_BAD_CHARACTER:
      throw BookError("\"" + std::string(1, fault.character) +
                      "\" is not a dialling character (digits and * # , ! @ W P T)");
    case NUMBER_TOO_MANY_GROUPS:
      throw BookError("a number has at most four groups, this one has " + std::to_string(fault.groups));
    default: {
      const GroupSlot slot = kSlots[static_cast<std::size_t>(fault.slot)];
      throw BookError("the group " + in_quotes(fault.group) + " is longer than the " + std::to_string(slot.width) +
                      " positions " + std::to_string(slot.start + 1) + "-" + std::to_string(slot.start + slot.width) +
                      " it goes in");
    }
  }
}

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

// Finds an extension mark ("ext", "ext.", "ext=", "x", or "#" after a blank)
// followed by digits up to the end; cuts them and the mark off.
std::string take_extension(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  std::size_t digits = end;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
  if (digits == end) return {};
  std::size_t mark = digits;
  while (mark > 0 && (text[mark - 1] == ' ' || text[mark - 1] == '.' || text[mark - 1] == ':' || text[mark - 1] == '=')) {
    --mark;
  }
  std::size_t start = std::string::npos;
  if (mark >= 3 && lower(text[mark - 3]) == 'e' && lower(text[mark - 2]) == 'x' && lower(text[mark - 1]) == 't') {
    start = mark - 3;
  } else if (mark >= 1 && lower(text[mark - 1]) == 'x') {
    start = mark - 1;
  } else if (mark >= 2 && text[mark - 1] == '#' && text[mark - 2] == ' ') {
    start = mark - 1;
  }
  // The mark ends the number: "ext" must not be the end of a word.
  if (start == std::string::npos || start == 0 || std::isalpha(static_cast<unsigned char>(text[start - 1]))) return {};
  std::string extension = text.substr(digits, end - digits);
  // The tel URI form, ";ext=42".
  if (text[start - 1] == ';') --start;
  text.erase(start);
  return extension;
}

std::string shown_groups(const NumberField& field) {
  char text[NUMBER_TEXT_MAX + 1];
  return std::string(text, static_cast<std::size_t>(number_groups_text(field.data(), text)));
}

FittedNumber fit_number(std::string_view given) {
  FittedNumber fitted;
  std::string text(given);
  fitted.extension = take_extension(text);
  try {
    fitted.field = place_number(text);
    return fitted;
  } catch (const BookError&) {
  }

  bool dropped_characters = false;
  switch (number_regroup(text.data(), static_cast<int>(text.size()), fitted.field.data(), &dropped_characters)) {
    case NUMBER_NOTHING_TO_DIAL:
      fitted.dropped = true;
      fitted.change = "nothing in it can be dialled; left out";
      return fitted;
    case NUMBER_TOO_LONG:
      fitted.field.fill(' ');
      fitted.dropped = true;
      fitted.change = "too long for the 21 positions of a number; left out";
      return fitted;
  }
  fitted.change = std::string(dropped_characters ? "characters that cannot be dialled dropped; " : "") + "stored as " +
                  shown_groups(fitted.field);
  return fitted;
}

std::string format_phone(const NumberField& field) {
  std::string display(25, ' ');
  if (std::all_of(field.begin(), field.end(), [](char c) { return c == ' ' || c == '\t'; })) {
    return display;
  }
  std::size_t trailing = 0;
  while (trailing < field.size() && field[field.size() - 1 - trailing] == ' ') ++trailing;
  const int dash_after = (trailing == 2 || trailing == 3) ? 3 : 4;

  // Filled from its right end; the field's four groups take at most 25 cells
  // with the dash and the three separating blanks.
  int out = 24;
  int copied = 0;
  for (int pos = 20; pos >= 14; --pos) {
    if (field[pos] == ' ') continue;
    display[out--] = field[pos];
    if (++copied == dash_after) display[out--] = '-';
  }
  for (const GroupSlot slot : {kSlots[2], kSlots[1], kSlots[0]}) {
    --out;
    for (int pos = static_cast<int>(slot.start + slot.width) - 1; pos >= static_cast<int>(slot.start); --pos) {
      if (field[pos] != ' ') display[out--] = field[pos];
    }
  }
  return display;
}

}  // namespace qvnbook
