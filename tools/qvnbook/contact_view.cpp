#include "tools/qvnbook/contact_view.h"

#include <algorithm>
#include <cstring>

#include "tools/qvnbook/contact_record_io.h"
#include "tools/qvnbook/phone_number.h"

namespace qvnbook {
namespace {

constexpr int kColumns = 56;
constexpr int kFirstRow = 4;
constexpr int kNotesRow = 12;
constexpr int kNotesEnd = 48;  // the column at which a notes line is full

// The window's interior, 1-based rows and columns as the dialer addresses it.
class Screen {
 public:
  void write(int row, int column, const std::string& text) {
    if (static_cast<int>(rows_.size()) < row) rows_.resize(row, std::string(kColumns, ' '));
    for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) <= kColumns; ++i) {
      rows_[row - 1][column - 1 + i] = text[i];
    }
  }

  std::vector<std::string> rows_from(int first) const {
    std::vector<std::string> out;
    for (std::size_t r = first - 1; r < rows_.size(); ++r) {
      std::string row = rows_[r];
      row.erase(row.find_last_not_of(' ') + 1);
      out.push_back(row);
    }
    return out;
  }

 private:
  std::vector<std::string> rows_;
};

bool is_blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return std::strchr(" \t\n\v\f\r", c) != nullptr; });
}

void draw_labels(Screen& screen) {
  screen.write(4, 2, "Name");
  screen.write(5, 50, "P/P");
  for (int n = 0; n < 4; ++n) {
    screen.write(6 + n, 2, "#" + std::to_string(n + 1));
    screen.write(6 + n, 34, "Ext");
  }
  screen.write(11, 26, "NOTES");
}

void draw_name_line(Screen& screen, const ContactRecord& record, BrowseOrder order) {
  const std::string name = display_name(record);
  const std::string company = record_text(record.company);
  if (order == BrowseOrder::name) {
    screen.write(4, 8, std::string(45, ' '));
    const std::string text = is_blank(name) ? company : name;
    screen.write(4, 8, is_blank(text) ? "<blank>" : text);
    return;
  }
  screen.write(4, 11, std::string(45, ' '));
  if (!is_blank(company)) {
    screen.write(4, 2, "Company: ");
    screen.write(4, 11, company);
  } else if (!is_blank(name)) {
    screen.write(4, 2, "Name:    ");
    screen.write(4, 8, name);
  } else {
    screen.write(4, 2, "<blank>");
  }
}

}  // namespace

std::vector<std::string> wrap_notes(const std::string& notes) {
  Screen screen;
  int row = 1;
  int next_row = 2;
  int col = 1;
  int word_start = 0;  // column where the current word began; 0 before any blank
  std::string word;
  screen.write(row, 1, std::string(kNotesEnd, ' '));
  for (char c : notes) {
    // A full line is wrapped when another character comes, so that notes of
    // exactly 47 characters keep to one line. The word so far is blanked and
    // starts the next line; with no blank on the line, the whole line is
    // blanked.
    while (col >= kNotesEnd) {
      const int from = std::max(word_start, 1);
      screen.write(row, from, std::string(kNotesEnd - from + 1, ' '));
      row = next_row++;
      screen.write(row, 1, word);
      col = static_cast<int>(word.size()) + 1;
      word_start = 0;
      word.clear();
    }
    screen.write(row, col, std::string(1, c));
    if (c == ' ') {
      word_start = col;
      word.clear();
    } else {
      word += c;
    }
    ++col;
  }
  return screen.rows_from(1);
}

std::vector<std::string> contact_view(const ContactRecord& record, BrowseOrder order) {
  Screen screen;
  draw_labels(screen);
  draw_name_line(screen, record, order);
  for (int n = 0; n < 4; ++n) {
    screen.write(6 + n, 8, format_phone(record_number(record, n)));
    screen.write(6 + n, 38, record_text(record.ext[n]) + " " + record_text(record.label[n]));
    screen.write(6 + n, 50, record_text(record.pre[n]) + "/" + record_text(record.post[n]));
  }
  const auto notes = wrap_notes(record_text(record.notes));
  for (std::size_t i = 0; i < notes.size(); ++i) {
    screen.write(kNotesRow + static_cast<int>(i), 1, notes[i]);
  }
  screen.write(14, 1, "");
  auto rows = screen.rows_from(kFirstRow);
  return rows;
}

}  // namespace qvnbook
