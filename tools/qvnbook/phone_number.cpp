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
        throw BookError("\"" + std::string(1, c) + "\" is not a dialling character (digits and * # , ! @ W P T)");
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

  const auto groups = split_groups(text);
  if (groups.size() > kSlots.size()) {
    throw BookError("a number has at most four groups, this one has " + std::to_string(groups.size()));
  }
  const std::size_t skipped = kSlots.size() - groups.size();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const GroupSlot slot = kSlots[skipped + g];
    if (groups[g].size() > slot.width) {
      throw BookError("the group " + in_quotes(groups[g]) + " is longer than the " + std::to_string(slot.width) +
                      " positions " + std::to_string(slot.start + 1) + "-" + std::to_string(slot.start + slot.width) +
                      " it goes in");
    }
    std::copy(groups[g].begin(), groups[g].end(), field.begin() + slot.start);
  }
  return field;
}

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '-' || c == '.' || c == '(' || c == ')' || c == '/'; }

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
  std::string out;
  for (const GroupSlot slot : kSlots) {
    std::string group(field.begin() + slot.start, field.begin() + slot.start + slot.width);
    group.erase(group.find_last_not_of(' ') + 1);
    if (!group.empty()) out += (out.empty() ? "" : " ") + group;
  }
  return out;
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

  std::string start = text.substr(std::min(text.size(), text.find_first_not_of(" \t")));
  // Parts, each with whether a blank (not a dash or dot) came before it:
  // only parts that the writer joined may share a group.
  std::vector<std::string> parts(1);
  std::vector<bool> after_blank(1, false);
  bool blank_seen = false;
  bool dropped_characters = false;
  for (char c : start) {
    if (c == 'w' || c == 'p' || c == 't') c = static_cast<char>(std::toupper(c));
    if (is_separator(c)) {
      blank_seen |= c == ' ' || c == '\t';
      if (!parts.back().empty()) {
        parts.emplace_back();
        after_blank.push_back(false);
      }
    } else if (is_dial_character(c)) {
      if (parts.back().empty()) after_blank.back() = blank_seen;
      blank_seen = false;
      parts.back() += c;
    } else {
      dropped_characters = true;
    }
  }
  if (parts.back().empty()) {
    parts.pop_back();
    after_blank.pop_back();
  }
  fitted.field.fill(' ');
  if (parts.empty()) {
    fitted.dropped = true;
    fitted.change = "nothing in it can be dialled; left out";
    return fitted;
  }

  // Parts joined from the right into each group's positions.
  bool placed = true;
  std::vector<std::string> groups;
  std::size_t next = parts.size();
  for (std::size_t slot = kSlots.size(); slot-- > 0 && next > 0;) {
    std::string group = parts[--next];
    if (group.size() > kSlots[slot].width) {
      ++next;
      break;
    }
    while (next > 0 && !after_blank[next] && group.size() + parts[next - 1].size() <= kSlots[slot].width) {
      group.insert(0, parts[--next]);
    }
    groups.insert(groups.begin(), group);
  }
  if (next > 0) placed = false;
  if (placed) {
    fitted.field = place_number([&] {
      std::string joined;
      for (const auto& g : groups) joined += (joined.empty() ? "" : " ") + g;
      return joined;
    }());
  } else {
    std::string all;
    for (const auto& p : parts) all += p;
    if (all.size() > fitted.field.size()) {
      fitted.dropped = true;
      fitted.change = "too long for the 21 positions of a number; left out";
      return fitted;
    }
    // The characters from the right, each group's positions filled in turn.
    std::size_t left = all.size();
    for (std::size_t slot = kSlots.size(); slot-- > 0 && left > 0;) {
      const std::size_t take = std::min(left, kSlots[slot].width);
      std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(left - take), take,
                  fitted.field.begin() + kSlots[slot].start);
      left -= take;
    }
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
