#include <algorithm>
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
    while (pos_ < text_.size() && text_[pos_] != ',' && !at_line_end()) cell += text_[pos_++];
    return cell;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

bool is_empty_row(const CsvRow& row) {
  return std::all_of(row.cells.begin(), row.cells.end(), [](const std::string& cell) {
    return cell.find_first_not_of(" \t") == std::string::npos;
  });
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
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

std::vector<ContactFields> read_csv(std::string_view text, Charset charset) {
  text = text_of_file(text);
  CsvParser parser(text);

  std::optional<CsvRow> header;
  while ((header = parser.next_row()) && is_empty_row(*header)) {
  }
  if (!header) throw BookError("the file has no header row naming the columns");

  // Spreadsheets often save empty cells after the last column.
  auto& names = header->cells;
  while (!names.empty() && trimmed(names.back()).empty()) names.pop_back();
  std::vector<Field> columns;
  for (const std::string& cell : names) {
    const std::string name = trimmed(cell);
    const auto field = field_by_name(name);
    if (!field) {
      throw BookError("line " + std::to_string(header->line) + ": unknown column " + in_quotes(name) +
                      "; the columns are " + column_list());
    }
    if (std::find(columns.begin(), columns.end(), *field) != columns.end()) {
      throw BookError("line " + std::to_string(header->line) + ": the column " + in_quotes(name) +
                      " is named twice");
    }
    columns.push_back(*field);
  }

  std::vector<ContactFields> contacts;
  while (auto row = parser.next_row()) {
    if (is_empty_row(*row)) continue;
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
    for (std::size_t i = 0; i < row->cells.size(); ++i) {
      std::string value = std::move(row->cells[i]);
      const std::string column(field_name(columns[i]));
      if (charset == Charset::utf8) {
        auto converted = utf8_to_cp437(value);
        if (!converted.ok()) {
          throw BookError("line " + std::to_string(row->line) + ", " + column + ": " + converted.problem);
        }
        value = std::move(converted.text);
      }
      contact.set(columns[i], std::move(value), {row->line, column});
    }
    contacts.push_back(std::move(contact));
  }
  return contacts;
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
    std::transform(start.begin(), start.end(), start.begin(), [](char c) {
      return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    if (start == "BEGIN:VCARD") return SourceFormat::vcard;
  }
  std::string name(file_name);
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  const auto ends_with = [&](std::string_view suffix) { return name.ends_with(suffix); };
  return ends_with(".vcf") || ends_with(".vcard") ? SourceFormat::vcard : SourceFormat::csv;
}

}  // namespace qvnbook
