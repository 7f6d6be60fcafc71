// One contact as the texts a user gives for it, before they are laid out in a
// ContactRecord. Every text is UTF-8.
#ifndef QVN_TOOLS_QVNBOOK_CONTACT_FIELDS_H
#define QVN_TOOLS_QVNBOOK_CONTACT_FIELDS_H

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvnbook {

// The fields of a contact, in the order of the CSV columns.
enum class Field : std::size_t {
  name1,
  name2,
  company,
  number1,
  number2,
  number3,
  number4,
  ext1,
  ext2,
  ext3,
  ext4,
  label1,
  label2,
  label3,
  label4,
  pre1,
  pre2,
  pre3,
  pre4,
  post1,
  post2,
  post3,
  post4,
  notes,
};
inline constexpr std::size_t kFieldCount = 24;

// The column name of a field: "name1", "number3", "notes".
std::string_view field_name(Field field);
// The field a column name stands for, case-insensitively.
std::optional<Field> field_by_name(std::string_view name);

// The short text for a telephone number whose kind an export names in
// words ("Mobile Phone", "Business Fax", "_$!<Home>!$_", TYPE=cell):
// Cell, Fax, Pager, Home, Work, Main, Car, TTY, Text, ...; empty when the
// words name no kind.
std::string known_label(std::string_view words);

// Field of the number n (0-3) of a kind: number_field(Field::ext1, 2) is ext3.
constexpr Field number_field(Field first, int n) {
  return static_cast<Field>(static_cast<std::size_t>(first) + static_cast<std::size_t>(n));
}

// Where a field's text came from, for error messages: a line of the input
// file and the column (CSV) or property (vCard), or an option of the command.
struct FieldOrigin {
  int line = 0;
  std::string column;
};

// A number given without a place among number1-number4 (a phone column of
// an export, a TEL of a vCard); it takes the first free place.
struct MoreNumber {
  std::string number;
  std::string label;
  std::string extension;
  FieldOrigin origin;
};

class ContactFields {
 public:
  // Empties every field, each from the line given and its own column, so
  // that one object serves a whole file without new allocations.
  void reset(int line) {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      values_[i].clear();
      origins_[i].line = line;
      const std::string_view name = field_name(static_cast<Field>(i));
      if (origins_[i].column != name) origins_[i].column = name;
    }
    more_.clear();
  }
  const std::vector<MoreNumber>& more_numbers() const { return more_; }
  void add_number(MoreNumber number) { more_.push_back(std::move(number)); }

  const std::string& get(Field f) const { return values_[index(f)]; }
  const FieldOrigin& origin(Field f) const { return origins_[index(f)]; }
  // The value alone, keeping the field's origin.
  void set(Field f, std::string&& value) { values_[index(f)] = std::move(value); }
  void set(Field f, std::string value, FieldOrigin origin) {
    values_[index(f)] = std::move(value);
    origins_[index(f)] = std::move(origin);
  }

 private:
  static std::size_t index(Field f) { return static_cast<std::size_t>(f); }
  std::array<std::string, kFieldCount> values_;
  std::array<FieldOrigin, kFieldCount> origins_;
  std::vector<MoreNumber> more_;
};

}  // namespace qvnbook

#endif
