// The README's blocks of figures and the numbers in them, for any benchmark
// program: a google-benchmark one gets them through readme_figures.h, a
// program with its own main (vpc_speed_bench, say) prints its blocks with
// Blocks::print at its end. Each block comes out between the lines
//
//   <!-- figures:NAME -->
//   ...
//   <!-- /figures:NAME -->
//
// which scripts/readme-figures.sh puts in place of README.md's block NAME.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvn::bench {

// A run the figures need that did not finish.
class MissingRun : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A Markdown table; every row has the header's number of cells.
class Table {
 public:
  explicit Table(std::vector<std::string> header) : header_(std::move(header)) {}

  Table& row(std::vector<std::string> cells) {
    if (cells.size() != header_.size()) throw std::logic_error("a row of " + std::to_string(cells.size()) + " cells");
    rows_.push_back(std::move(cells));
    return *this;
  }

  std::string markdown() const {
    std::string out = line(header_);
    out += "|";
    for (std::size_t i = 0; i < header_.size(); ++i) out += "---|";
    out += "\n";
    for (const auto& r : rows_) out += line(r);
    return out;
  }

 private:
  static std::string line(const std::vector<std::string>& cells) {
    std::string out = "|";
    for (const auto& c : cells) out += " " + c + " |";
    // An empty cell is "| |", as a hand-written table has it.
    for (std::size_t at; (at = out.find("|  |")) != std::string::npos;) out.replace(at, 4, "| |");
    return out + "\n";
  }

  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

// The README's blocks a benchmark prints, in order.
class Blocks {
 public:
  void table(std::string_view name, const Table& table) { text(name, table.markdown()); }

  // Any Markdown (a sentence with the figures, say); it ends with a newline.
  void text(std::string_view name, std::string markdown) {
    if (markdown.empty() || markdown.back() != '\n') markdown += '\n';
    blocks_.emplace_back(std::string(name), std::move(markdown));
  }

  void print(std::ostream& out) const {
    for (const auto& [name, markdown] : blocks_)
      out << "<!-- figures:" << name << " -->\n" << markdown << "<!-- /figures:" << name << " -->\n";
  }

 private:
  std::vector<std::pair<std::string, std::string>> blocks_;
};

// Numbers as the README writes them.
inline std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A whole number with thousands separators: 156,250.
inline std::string grouped(double value) {
  std::string digits = fixed(std::fabs(value), 0);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
  return (value <= -0.5 ? "-" : "") + digits;
}

inline double median(std::vector<double> values) {
  if (values.empty()) throw MissingRun("no values for a median");
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Three significant digits, as a ratio is written: 1.70, 41.0, 13.2, 152.
inline std::string significant(double value) {
  const double size = std::fabs(value);
  return fixed(value, size >= 100 ? 0 : size >= 10 ? 1 : 2);
}

}  // namespace qvn::bench
