// Telephone numbers in a ContactRecord: 21 characters in four groups of
// fixed positions (1-based): 1-3, 4-8, 9-14 and 15-21, blanks where a group
// does not reach. The dialer dials the 21 characters as they stand.
#ifndef QVN_TOOLS_QVNBOOK_PHONE_NUMBER_H
#define QVN_TOOLS_QVNBOOK_PHONE_NUMBER_H

#include <array>
#include <string>
#include <string>
#include <string_view>

namespace qvnbook {

using NumberField = std::array<char, 21>;

// Places a number as the user writes it: up to four groups separated by
// blanks, placed from the right (the last group in 15-21, the one before in
// 9-14, then 4-8, then 1-3), each left-aligned in its positions. Dashes,
// dots and brackets inside a group are dropped. A number in international
// form (+CC) is turned into dialled digits before it comes here
// (international_number.h). A group may hold
// digits and the modem's dialling characters * # , ! @ W P T (lower-case
// w p t are taken as upper case). Throws BookError for a group too long for
// its positions, a fifth group or any other character. A blank text gives 21
// blanks.
NumberField place_number(std::string_view text);

// What a lenient import makes of a number that place_number refuses.
struct FittedNumber {
  NumberField field{};
  std::string extension;  // an "ext 42", "x42" or " #42" part, without its mark
  std::string change;     // what was changed, empty when nothing was
  bool dropped = false;   // nothing dialable could be kept
};

// Takes an extension part ("ext 42", "ext. 42", "x42", ";ext=42" or " #42")
// off the end of a number and gives its digits; empty when there is none.
std::string take_extension(std::string& text);

// Takes an extension part off the end; then, when the groups do not fit,
// splits the number at its dashes, dots, brackets and blanks and joins the
// parts from the right into the positions 15-21, 9-14, 4-8 and 1-3, or, when
// that fails, fills those positions with its characters from the right.
// Characters that cannot be dialled are dropped.
FittedNumber fit_number(std::string_view text);

// The groups of a field with one blank between them, as messages show it.
std::string shown_groups(const NumberField& field);

// The 25-character form in which the dialer shows a number field: the groups
// right-aligned, one blank between groups and one more for each empty group,
// and a dash in the last group before its last four characters (before the
// last three when the field ends in two or three blanks). All blanks for a
// blank field.
std::string format_phone(const NumberField& field);

}  // namespace qvnbook

#endif
