#include <algorithm>
#include <cctype>
#include <memory>
#include <charconv>
#include <optional>

#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/book_text.h"
#include "tools/qvnbook/contact_source.h"
#include "tools/qvnbook/cp437.h"

namespace qvnbook {
namespace {

struct CsvRow {
  int line = 0;  // the line the row starts on
  std::vector<std::string> cells;
};

class CsvParser {
 public:
  CsvParser(TextInput& input, char delimiter)
      : in_(input), delimiter_(delimiter), cell_end_(std::string(1, delimiter) + "\r\n") {}

  std::optional<CsvRow> next_row() {
    if (in_.peek() < 0) return std::nullopt;
    CsvRow row;
    row.line = line_;
    while (true) {
      row.cells.push_back(next_cell());
      const int c = in_.peek();
      if (c < 0) break;
      if (c == delimiter_) {
        in_.get();
        continue;
      }
      end_of_line();
      break;
    }
    return row;
  }

  char delimiter() const { return delimiter_; }

 private:
  bool is_pad(int c) const { return c == ' ' || (c == '\t' && delimiter_ != '\t'); }

  void end_of_line() {
    if (in_.get() == '\r' && in_.peek() == '\n') in_.get();
    ++line_;
  }

  std::string next_cell() {
    std::string cell;
    // Blanks around a quoted value are allowed, as hand-written files have
    // them; before an unquoted value they are part of it.
    while (is_pad(in_.peek())) cell += static_cast<char>(in_.get());
    if (in_.peek() != '"') {
      in_.take_until(cell, cell_end_);
      return cell;
    }
    cell.clear();
    in_.get();
    const int opened = line_;
    while (true) {
      in_.take_until(cell, quoted_end_);
      const int c = in_.get();
      if (c < 0) throw BookError("line " + std::to_string(opened) + ": a quoted value is not closed");
      if (c == '"') {
        if (in_.peek() != '"') break;
        in_.get();
        cell += '"';
        continue;
      }
      if (c == '\n' || (c == '\r' && in_.peek() != '\n')) ++line_;
      cell += static_cast<char>(c);
    }
    while (is_pad(in_.peek())) in_.get();
    const int next = in_.peek();
    if (next >= 0 && next != delimiter_ && next != '\r' && next != '\n') {
      throw BookError("line " + std::to_string(line_) + ": a closing quote must be followed by " +
                      delimiter_name(delimiter_) + " or the end of the line");
    }
    return cell;
  }

  static std::string delimiter_name(char d) {
    return d == ',' ? "a comma" : d == ';' ? "a semicolon" : "a tab";
  }

  CharStream in_;
  char delimiter_;
  StopBytes cell_end_;
  StopBytes quoted_end_{"\"\r\n"};
  int line_ = 1;
};

bool is_empty_row(const CsvRow& row) {
  return std::all_of(row.cells.begin(), row.cells.end(),
                     [](const std::string& cell) { return cell.find_first_not_of(" \t") == std::string::npos; });
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// What a header cell stands for: one of the fields, the middle name, a
// telephone number with its short text, the label of such a number, a whole
// name, or nothing.
struct Column {
  enum class Kind { field, middle_name, phone, phone_label, full_name, ignored } kind = Kind::ignored;
  Field field = Field::name1;
  std::string label;  // of a phone column
  int group = -1;     // the N of "Phone N - Value" and "Phone N - Label"
  int label_column = -1;  // of a numbered phone column: the column of its label
  std::string name;   // as the header gives it
};

std::string normalised(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

constexpr int kMaxPhoneGroup = 9999;

// "Phone 1 - Value", "Phone 1 - Label" (current exports) and "Phone 1 -
// Type" (older ones): the group number and whether it is the label.
std::optional<std::pair<int, bool>> numbered_phone(const std::string& n, std::string_view header, int line) {
  if (!n.starts_with("phone")) return std::nullopt;
  std::size_t end = 5;
  while (end < n.size() && std::isdigit(static_cast<unsigned char>(n[end]))) ++end;
  const std::string_view rest = std::string_view(n).substr(end);
  if (end == 5 || (rest != "value" && rest != "type" && rest != "label")) return std::nullopt;
  int group = 0;
  const auto [ptr, error] = std::from_chars(n.data() + 5, n.data() + end, group);
  if (error != std::errc{} || ptr != n.data() + end || group > kMaxPhoneGroup) {
    throw BookError("line " + std::to_string(line) + ": the column " + in_quotes(header) +
                    " numbers its phone past " + std::to_string(kMaxPhoneGroup));
  }
  return std::pair{group, rest != "value"};
}

// The column names of the common phone and mail program exports.
Column column_for(std::string_view header, int line) {
  Column column;
  column.name = std::string(header);
  const std::string n = normalised(header);
  if (const auto field = field_by_name(n)) {
    column.kind = Column::Kind::field;
    column.field = *field;
    return column;
  }
  // Phonetic names (and the "yomi" readings of Japanese exports) say how a
  // name sounds; they are neither a name nor, though they begin with
  // "phone", a telephone number.
  if (has(n, "phonetic") || has(n, "yomi")) return column;
  static constexpr std::pair<std::string_view, Field> kAliases[] = {
      {"firstname", Field::name1},
      {"givenname", Field::name1},
      {"first", Field::name1},
      {"forename", Field::name1},
      {"lastname", Field::name2},
      {"familyname", Field::name2},
      {"surname", Field::name2},
      {"last", Field::name2},
      {"organization", Field::company},
      {"organisation", Field::company},
      {"organizationname", Field::company},
      {"organization1name", Field::company},
      {"companyname", Field::company},
      {"org", Field::company},
      {"note", Field::notes},
      {"comments", Field::notes},
      {"comment", Field::notes},
  };
  for (const auto& [alias, field] : kAliases) {
    if (n == alias) {
      column.kind = Column::Kind::field;
      column.field = field;
      return column;
    }
  }
  if (n == "middlename" || n == "additionalname") {
    column.kind = Column::Kind::middle_name;
    return column;
  }
  if (n == "name" || n == "fullname" || n == "displayname" || n == "formattedname") {
    column.kind = Column::Kind::full_name;
    return column;
  }
  if (const auto numbered = numbered_phone(n, header, line)) {
    column.kind = numbered->second ? Column::Kind::phone_label : Column::Kind::phone;
    column.group = numbered->first;
    return column;
  }
  if (has(n, "phone") || has(n, "mobile") || has(n, "fax") || has(n, "pager") || has(n, "telephone") || n == "tel" ||
      n == "cell" || n == "callback") {
    column.kind = Column::Kind::phone;
    column.label = known_label(n);
  }
  return column;
}

std::string column_list() {
  std::string list;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (i) list += ", ";
    list += field_name(static_cast<Field>(i));
  }
  return list;
}

// The label a export gives a number ("* Mobile" marks the first one), as
// the short text the dialer shows.
std::string label_text(const std::string& cell) {
  std::string label = trimmed(cell);
  if (!label.empty() && label[0] == '*') label = trimmed(label.substr(1));
  const std::string known = known_label(label);
  return known.empty() ? label : known;
}

}  // namespace

char detect_delimiter(std::string_view start) {
  std::size_t counts[3] = {0, 0, 0};
  static constexpr char kDelimiters[] = {',', ';', '\t'};
  bool quoted = false;
  for (char c : start) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    for (int i = 0; i < 3; ++i) counts[i] += c == kDelimiters[i];
  }
  int best = 0;
  for (int i = 1; i < 3; ++i) {
    if (counts[i] > counts[best]) best = i;
  }
  return kDelimiters[best];
}

struct CsvReader::State {
  State(TextInput in, char delimiter) : input(std::move(in)), parser(input, delimiter) {}
  TextInput input;
  CsvParser parser;
  std::vector<Column> columns;
};

CsvReader::CsvReader(TextInput input, bool strict, std::optional<char> delimiter) {
  input.check_utf8(true);
  const char chosen = delimiter ? *delimiter : detect_delimiter(input.start());
  state_ = std::make_unique<State>(std::move(input), chosen);
  CsvParser& parser = state_->parser;
  std::optional<CsvRow> header;
  while ((header = parser.next_row()) && is_empty_row(*header)) {
  }
  if (!header) throw BookError("the file has no header row naming the columns");

  // Spreadsheets often save empty cells after the last column.
  auto& names = header->cells;
  while (!names.empty() && trimmed(names.back()).empty()) names.pop_back();
  std::vector<Field> fields;
  auto& columns = state_->columns;
  for (const std::string& cell : names) {
    const std::string name = trimmed(cell);
    Column column = column_for(name, header->line);
    if (column.kind == Column::Kind::ignored) {
      if (strict) {
        throw BookError("line " + std::to_string(header->line) + ": unknown column " + in_quotes(name) +
                        "; the columns are " + column_list());
      }
      if (!name.empty()) notes_.ignored_columns.push_back(name);
    }
    if (column.kind == Column::Kind::field) {
      if (std::find(fields.begin(), fields.end(), column.field) != fields.end()) {
        throw BookError("line " + std::to_string(header->line) + ": the column " + in_quotes(name) + " is named twice");
      }
      fields.push_back(column.field);
    }
    columns.push_back(std::move(column));
  }
  for (Column& column : columns) {
    if (column.kind != Column::Kind::phone || column.group < 0) continue;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (columns[k].kind == Column::Kind::phone_label && columns[k].group == column.group) {
        column.label_column = static_cast<int>(k);
      }
    }
  }
  // A file of some other kind would otherwise import as an empty book, reported as done.
  const bool any_known = std::any_of(columns.begin(), columns.end(),
                                     [](const Column& c) { return c.kind != Column::Kind::ignored; });
  if (!any_known) {
    throw BookError("line " + std::to_string(header->line) +
                    ": no column of the header is one qvnbook knows; the columns are " + column_list() +
                    (names.size() == 1 ? " (is the delimiter another? give --delimiter)" : ""));
  }
}

CsvReader::~CsvReader() = default;

char CsvReader::delimiter() const { return state_->parser.delimiter(); }

bool CsvReader::next(ContactFields& contact) {
  const auto& columns = state_->columns;
  std::optional<CsvRow> row;
  while ((row = state_->parser.next_row()) && is_empty_row(*row)) {
  }
  if (!row) return false;
  auto& cells = row->cells;
  while (cells.size() > columns.size() && trimmed(cells.back()).empty()) cells.pop_back();
  if (cells.size() > columns.size()) {
    throw BookError("line " + std::to_string(row->line) + ": " + std::to_string(cells.size()) +
                    " values, but the header names " + std::to_string(columns.size()) +
                    (columns.size() == 1 ? " column" : " columns"));
  }
  contact.reset(row->line);
  std::string full_name;
  std::string middle_name;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Column& column = columns[i];
    std::string& value = cells[i];
    switch (column.kind) {
      case Column::Kind::field:
        contact.set(column.field, std::move(value));
        break;
      case Column::Kind::phone: {
        const std::string label =
            column.label_column >= 0 && static_cast<std::size_t>(column.label_column) < cells.size()
                ? label_text(cells[static_cast<std::size_t>(column.label_column)])
                : column.label;
        // One cell may hold several numbers, separated by ":::".
        std::string_view rest(value);
        while (!rest.empty()) {
          const auto cut = rest.find(":::");
          const std::string one = trimmed(std::string(rest.substr(0, cut)));
          if (!one.empty()) contact.add_number({one, label, {}, {row->line, column.name}});
          rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 3);
        }
        break;
      }
      case Column::Kind::full_name:
        full_name = trimmed(value);
        break;
      case Column::Kind::middle_name:
        middle_name = trimmed(value);
        break;
      default:
        break;
    }
  }
  // The dialer shows the first name part, a blank and the second: a middle
  // name goes with the first.
  if (!middle_name.empty()) {
    const std::string first = trimmed(contact.get(Field::name1));
    contact.set(Field::name1, first.empty() ? middle_name : first + " " + middle_name,
                {row->line, std::string(field_name(Field::name1))});
  }
  if (!full_name.empty() && trimmed(contact.get(Field::name1)).empty() && trimmed(contact.get(Field::name2)).empty()) {
    const auto blank = full_name.find_last_of(' ');
    const auto comma = full_name.find(',');
    const FieldOrigin origin{row->line, "name"};
    // "Doe, John": the family name first, as mail programs file names (one
    // word before the comma, so that "John Doe, Jr." stays as written).
    if (comma != std::string::npos && full_name.find(',', comma + 1) == std::string::npos &&
        full_name.substr(0, comma).find(' ') == std::string::npos && !trimmed(full_name.substr(comma + 1)).empty()) {
      contact.set(Field::name1, trimmed(full_name.substr(comma + 1)), origin);
      contact.set(Field::name2, trimmed(full_name.substr(0, comma)), origin);
    } else if (blank == std::string::npos) {
      contact.set(Field::name1, full_name, origin);
    } else {
      contact.set(Field::name1, trimmed(full_name.substr(0, blank)), origin);
      contact.set(Field::name2, full_name.substr(blank + 1), origin);
    }
  }
  return true;
}

std::vector<ContactFields> read_csv(std::string bytes, std::optional<std::string> charset) {
  CsvReader reader(TextInput::from_bytes(std::move(bytes), std::move(charset)), true);
  std::vector<ContactFields> contacts;
  ContactFields contact;
  while (reader.next(contact)) contacts.push_back(contact);
  return contacts;
}

SourceFormat detect_format(std::string_view file_name, std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos) {
    std::string start(text.substr(first, 11));
    std::transform(start.begin(), start.end(), start.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    if (start == "BEGIN:VCARD") return SourceFormat::vcard;
  }
  std::string name(file_name);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  const auto ends_with = [&](std::string_view suffix) { return name.ends_with(suffix); };
  return ends_with(".vcf") || ends_with(".vcard") ? SourceFormat::vcard : SourceFormat::csv;
}

}  // namespace qvnbook
