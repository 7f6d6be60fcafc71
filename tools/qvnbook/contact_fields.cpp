#include "tools/qvnbook/contact_fields.h"

#include <algorithm>
#include <cctype>

namespace qvnbook {
namespace {

constexpr std::array<std::string_view, kFieldCount> kNames = {
    "name1", "name2", "company", "number1", "number2", "number3", "number4", "ext1",
    "ext2",  "ext3",  "ext4",    "label1",  "label2",  "label3",  "label4",  "pre1",
    "pre2",  "pre3",  "pre4",    "post1",   "post2",   "post3",   "post4",   "notes",
};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// In order of precedence: a mobile fax is a fax.
constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
    {"fax", "Fax"},       {"pager", "Pager"},   {"mobile", "Cell"},  {"cell", "Cell"},    {"iphone", "Cell"},
    {"home", "Home"},     {"business", "Work"}, {"work", "Work"},    {"company", "Work"}, {"office", "Work"},
    {"main", "Main"},     {"primary", "Main"},  {"textphone", "TTY"}, {"text", "Text"},   {"video", "Video"},
    {"isdn", "ISDN"},     {"modem", "Modem"},   {"msg", "Msg"},      {"car", "Car"},
};

}  // namespace

std::string known_label(std::string_view words) {
  std::string lower;
  for (char c : words) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [word, label] : kLabels) {
    if (lower.find(word) != std::string::npos) return std::string(label);
  }
  return {};
}

std::string_view field_name(Field field) { return kNames[static_cast<std::size_t>(field)]; }

std::optional<Field> field_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (equal_ignoring_case(kNames[i], name)) return static_cast<Field>(i);
  }
  return std::nullopt;
}

}  // namespace qvnbook
