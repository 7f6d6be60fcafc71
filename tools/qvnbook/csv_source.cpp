#include <algorithm>
#include <cctype>
#include <memory>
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
  explicit CsvParser(std::string_view text) : text_(text) {}

  std::optional<CsvRow> next_row() {
    if (pos_ >= text_.size()) return std::nullopt;
    CsvRow row;
    row.line = line_;
    while (true) {
      row.cells.push_back(next_cell());
      if (pos_ >= text_.size()) break;
      const char c = text_[pos_];
      if (c == ',') {
        ++pos_;
        continue;
      }
      end_of_line();
      break;
    }
    return row;
  }

 private:
  bool at_line_end() const { return pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n'); }

  void end_of_line() {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }

  std::string next_cell() {
    std::string cell;
    // Blanks around a quoted value are allowed, as hand-written files have them.
    std::size_t start = pos_;
    while (start < text_.size() && (text_[start] == ' ' || text_[start] == '\t')) ++start;
    if (start < text_.size() && text_[start] == '"') {
      pos_ = start;
      const int opened = line_;
      ++pos_;
      while (true) {
        if (pos_ >= text_.size()) {
          throw BookError("line " + std::to_string(opened) + ": a quoted value is not closed");
        }
        const char c = text_[pos_];
        if (c == '"') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
            cell += '"';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        if (c == '\n' || (c == '\r' && !(pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n'))) ++line_;
        cell += c;
        ++pos_;
      }
      while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
      if (pos_ < text_.size() && text_[pos_] != ',' && !at_line_end()) {
        throw BookError("line " + std::to_string(line_) +
                        ": a closing quote must be followed by a comma or the end of the line");
      }
      return cell;
    }
    const std::size_t end = text_.find_first_of(",\r\n", pos_);
    cell.assign(text_.substr(pos_, (end == std::string_view::npos ? text_.size() : end) - pos_));
    pos_ = end == std::string_view::npos ? text_.size() : end;
    return cell;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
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

// What a header cell stands for: one of the fields, a telephone number with
// its short text, the type of such a number, a whole name, or nothing.
struct Column {
  enum class Kind { field, phone, phone_type, full_name, ignored } kind = Kind::ignored;
  Field field = Field::name1;
  std::string label;  // of a phone column
  int group = -1;     // the N of "Phone N - Value" and "Phone N - Type"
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

// The short text of a phone column of an address-book export.
std::string phone_label(const std::string& n) {
  if (has(n, "mobile") || has(n, "cell")) return "Cell";
  if (has(n, "fax")) return "Fax";
  if (has(n, "pager")) return "Pager";
  if (has(n, "home")) return "Home";
  if (has(n, "business") || has(n, "work") || has(n, "company") || has(n, "office")) return "Work";
  if (has(n, "main") || has(n, "primary")) return "Main";
  if (has(n, "car")) return "Car";
  return {};
}

// The column names of the common phone and mail program exports.
Column column_for(std::string_view header) {
  Column column;
  column.name = std::string(header);
  const std::string n = normalised(header);
  if (const auto field = field_by_name(n)) {
    column.kind = Column::Kind::field;
    column.field = *field;
    return column;
  }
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
  if (n == "name" || n == "fullname" || n == "displayname" || n == "formattedname") {
    column.kind = Column::Kind::full_name;
    return column;
  }
  // "Phone 1 - Value" and "Phone 1 - Type" of one export.
  if (n.starts_with("phone") && (n.ends_with("value") || n.ends_with("type"))) {
    const bool type = n.ends_with("type");
    const std::string digits = n.substr(5, n.size() - 5 - (type ? 4 : 5));
    if (!digits.empty() &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      column.kind = type ? Column::Kind::phone_type : Column::Kind::phone;
      column.group = std::stoi(digits);
      return column;
    }
  }
  if (has(n, "phone") || has(n, "mobile") || has(n, "fax") || has(n, "pager") || has(n, "telephone") || n == "tel" ||
      n == "cell") {
    column.kind = Column::Kind::phone;
    column.label = phone_label(n);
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

}  // namespace

struct CsvReader::State {
  explicit State(std::string_view text) : parser(text) {}
  CsvParser parser;
  std::vector<Column> columns;
};

CsvReader::CsvReader(std::string_view text, bool strict) : state_(std::make_unique<State>(text_of_file(text))) {
  CsvParser& parser = state_->parser;
  std::optional<CsvRow> header;
  while ((header = parser.next_row()) && is_empty_row(*header)) {
  }
  if (!header) throw BookError("the file has no header row naming the columns");

  // Spreadsheets often save empty cells after the last column.
  auto& names = header->cells;
  while (!names.empty() && trimmed(names.back()).empty()) names.pop_back();
  std::vector<Field> fields;
  for (const std::string& cell : names) {
    const std::string name = trimmed(cell);
    Column column = column_for(name);
    if (column.kind == Column::Kind::ignored) {
      if (strict) {
        throw BookError("line " + std::to_string(header->line) + ": unknown column " + in_quotes(name) +
                        "; the columns are " + column_list());
      }
      if (!name.empty()) ignored_.push_back(name);
    }
    if (column.kind == Column::Kind::field) {
      if (std::find(fields.begin(), fields.end(), column.field) != fields.end()) {
        throw BookError("line " + std::to_string(header->line) + ": the column " + in_quotes(name) + " is named twice");
      }
      fields.push_back(column.field);
    }
    state_->columns.push_back(std::move(column));
  }
  // A file of some other kind would otherwise import as an empty book, reported as done.
  const bool any_known = std::any_of(state_->columns.begin(), state_->columns.end(),
                                     [](const Column& c) { return c.kind != Column::Kind::ignored; });
  if (!any_known) {
    throw BookError("line " + std::to_string(header->line) +
                    ": no column of the header is one qvnbook knows; the columns are " + column_list());
  }
}

CsvReader::~CsvReader() = default;

std::optional<ContactFields> CsvReader::next() {
  const auto& columns = state_->columns;
  std::optional<CsvRow> row;
  while ((row = state_->parser.next_row()) && is_empty_row(*row)) {
  }
  if (!row) return std::nullopt;
  while (row->cells.size() > columns.size() && trimmed(row->cells.back()).empty()) row->cells.pop_back();
  if (row->cells.size() > columns.size()) {
    throw BookError("line " + std::to_string(row->line) + ": " + std::to_string(row->cells.size()) +
                    " values, but the header names " + std::to_string(columns.size()) +
                    (columns.size() == 1 ? " column" : " columns"));
  }
  ContactFields contact;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    contact.set(static_cast<Field>(i), {}, {row->line, std::string(field_name(static_cast<Field>(i)))});
  }
  std::string full_name;
  for (std::size_t i = 0; i < row->cells.size(); ++i) {
    const Column& column = columns[i];
    std::string& value = row->cells[i];
    switch (column.kind) {
      case Column::Kind::field:
        contact.set(column.field, std::move(value), {row->line, std::string(field_name(column.field))});
        break;
      case Column::Kind::phone: {
        std::string label = column.label;
        if (column.group >= 0) {
          for (std::size_t k = 0; k < row->cells.size(); ++k) {
            if (columns[k].kind == Column::Kind::phone_type && columns[k].group == column.group) {
              label = trimmed(row->cells[k]);
              if (!label.empty() && label[0] == '*') label.erase(0, 1);
              const std::string typed = phone_label(normalised(label));
              if (!typed.empty()) label = typed;
            }
          }
        }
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
      default:
        break;
    }
  }
  if (!full_name.empty() && trimmed(contact.get(Field::name1)).empty() && trimmed(contact.get(Field::name2)).empty()) {
    const auto blank = full_name.find_last_of(' ');
    const FieldOrigin origin{row->line, "name"};
    if (blank == std::string::npos) {
      contact.set(Field::name1, full_name, origin);
    } else {
      contact.set(Field::name1, trimmed(full_name.substr(0, blank)), origin);
      contact.set(Field::name2, full_name.substr(blank + 1), origin);
    }
  }
  return contact;
}

std::vector<ContactFields> read_csv(std::string_view text, Charset charset) {
  const std::string utf8 = text_as_utf8(std::string(text), charset);
  CsvReader reader(utf8, true);
  std::vector<ContactFields> contacts;
  while (auto contact = reader.next()) contacts.push_back(std::move(*contact));
  return contacts;
}

std::string text_as_utf8(std::string text, Charset charset) {
  if (charset == Charset::cp437) return cp437_to_utf8(text);
  if (charset == Charset::latin1) return latin1_to_utf8(text);
  const std::size_t fault = utf8_fault(text);
  if (fault == std::string_view::npos) return text;
  const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(fault), '\n');
  throw BookError("line " + std::to_string(line) +
                  ": not valid UTF-8; if the file is Latin-1 (ISO 8859-1), give --charset latin1, if it is "
                  "code page 437, --charset cp437");
}

std::string_view text_of_file(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty() && text.back() == '\x1A') text.remove_suffix(1);
  return text;
}

SourceFormat detect_format(std::string_view file_name, std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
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
