// Cases that the dialer's end-to-end tests run both in the virtual PC and in
// DOSBox. Keys are written as KEYSNAP takes them: words separated by blanks,
// each a key name (down, end, f10, esc, ...) or one character.
#pragma once

#include <concepts>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qvn::test {

inline constexpr std::uint8_t kLabelAttr = 0x1B;  // light cyan on blue
inline constexpr std::uint8_t kDataAttr = 0x1E;   // yellow on blue

struct NavigationCase {
  const char* name;
  const char* keys;
  const char* shown;  // the name line (interior row 4, columns 8-52), trailing blanks cut
};

struct ContactLineCase {
  const char* name;
  bool company_order;
  const char* keys;
  int row;  // interior row and column (1-based)
  int column;
  const char* text;  // the cells from column on, blank-padded to width
  int width;
  std::uint8_t attr;  // of the first cell
};

// QUORV.CFG bytes made from the default record with the order letter C
// (company order) at offset 80; the first contact shown tells which byte the
// dialer took for it.
struct ConfigBytesCase {
  const char* name;
  std::string (*file)();
  const char* first_shown;  // the name line, as in NavigationCase
};

// On the sample book in name order.
const std::vector<NavigationCase>& navigation_cases();
// On the sample book, in name or company order.
const std::vector<ContactLineCase>& contact_line_cases();

// A damaged or short QUORV.CFG, read in text mode over the default record.
const std::vector<ConfigBytesCase>& config_bytes_cases();

// The same keys as a key script of the virtual PC ("down s" -> "{Down}s").
std::string key_script(const std::string& keys);

// Every table of cases names its rows: a row prints as its name (so the test
// lists stay free of the row's bytes, which change from build to build), and
// a test is named after its row, so that a failure says which. Tables in an
// unnamed namespace take the printer in with `using qvn::test::PrintTo;`.
template <typename Case>
requires requires(const Case& c) {
  { c.name } -> std::convertible_to<const char*>;
}
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace qvn::test
