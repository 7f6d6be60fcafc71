#include "tools/qvnbook/phone_number.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/book_text.h"

namespace qvnbook {
namespace {

struct GroupSlot {
  std::size_t start;  // 0-based position of the slot's first character
  std::size_t width;
};
// The slots from the left; groups fill them from the right.
constexpr std::array<GroupSlot, 4> kSlots = {{{0, 3}, {3, 5}, {8, 6}, {14, 7}}};

bool is_dial_character(char c) {
  if (std::isdigit(static_cast<unsigned char>(c))) return true;
  return std::string_view("*#,!@WPT").find(c) != std::string_view::npos;
}

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> split_groups(std::string_view text) {
  std::vector<std::string> groups;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank_char(text[i])) ++i;
    if (i == text.size()) break;
    std::string group;
    while (i < text.size() && !is_blank_char(text[i])) {
      char c = text[i++];
      if (c == '-' || c == '.' || c == '(' || c == ')') continue;
      if (c == 'w' || c == 'p' || c == 't') c = static_cast<char>(std::toupper(c));
      if (!is_dial_character(c)) {
        throw BookError("\"" + std::string(1, c) +
                        "\" is not a dialling character (digits and * # , ! @ W P T)");
      }
      group += c;
    }
    // A group of nothing but separators, such as a lone dash, is no group.
    if (!group.empty()) groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace

NumberField place_number(std::string_view text) {
  NumberField field;
  field.fill(' ');
  auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return field;
  text.remove_prefix(first);
  if (text.front() == '+') text.remove_prefix(1);

  const auto groups = split_groups(text);
  if (groups.size() > kSlots.size()) {
    throw BookError("a number has at most four groups, this one has " +
                    std::to_string(groups.size()));
  }
  const std::size_t skipped = kSlots.size() - groups.size();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const GroupSlot slot = kSlots[skipped + g];
    if (groups[g].size() > slot.width) {
      throw BookError("the group " + in_quotes(groups[g]) + " is longer than the " +
                      std::to_string(slot.width) + " positions " +
                      std::to_string(slot.start + 1) + "-" +
                      std::to_string(slot.start + slot.width) + " it goes in");
    }
    std::copy(groups[g].begin(), groups[g].end(), field.begin() + slot.start);
  }
  return field;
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
