// The terminal renderer and the terminal profile it draws for.
#include "vpc/frontend/terminal_render.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "vpc/frontend/terminal_profile.h"

namespace qvn::vpc::frontend {
namespace {

ScreenSnapshot screen_with(int row, std::string_view cp437) {
  ScreenSnapshot s;
  s.chars.fill(' ');
  s.attrs.fill(0x07);
  for (std::size_t i = 0; i < cp437.size(); ++i)
    s.chars[row * kScreenColumns + i] = static_cast<std::uint8_t>(cp437[i]);
  return s;
}

// The characters drawn after each cursor move to a row, SGR and charset switches left out.
std::map<int, std::string> rows_drawn(const std::string& out) {
  std::map<int, std::string> rows;
  static const std::regex kMove("\x1b\\[(\\d+);1H");
  static const std::regex kControls("\x1b\\[[0-9;?]*[A-Za-z]|\x1b\\([0B]");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), kMove); it != std::sregex_iterator(); ++it) {
    const auto from = static_cast<std::size_t>(it->position() + it->length());
    std::string rest = out.substr(from);
    // Up to the next cursor move.
    std::smatch m;
    if (std::regex_search(rest, m, kMove)) rest = rest.substr(0, static_cast<std::size_t>(m.position()));
    rows[std::stoi((*it)[1])] = std::regex_replace(rest, kControls, "");
  }
  return rows;
}

TEST(TerminalRenderer, DrawsOnlyTheAreaItIsGivenAndHidesACursorOutsideIt) {
  TerminalRenderer r;
  r.set_area(60, 19);
  ScreenSnapshot s = screen_with(0, std::string(80, 'x'));
  s.cursor_row = 22;
  const std::string out = r.render(s);
  const auto rows = rows_drawn(out);
  ASSERT_EQ(rows.size(), 19u);
  EXPECT_EQ(rows.rbegin()->first, 19);
  EXPECT_EQ(rows.at(1), std::string(60, 'x'));
  EXPECT_EQ(out.substr(out.size() - 6), "\x1b[?25l") << "the cursor is below the area";
}

TEST(TerminalRenderer, CharactersFollowTheProfile) {
  // A double frame corner and line, a single line, a shade, an accented
  // letter and a sign with no Latin-1 form.
  const std::string cp437 = "\xC9\xCD\xB3\xB1\x82\xE0";
  struct Case {
    const char* term;
    const char* codeset;
    std::string drawn;
  } cases[] = {
      {"xterm-256color", "UTF-8", "\u2554\u2550\u2502\u2592\u00E9\u03B1"},
      {"xterm", "ANSI_X3.4-1968", "\x1b(0lqxa\x1b(Be?"},
      {"linux", "ISO-8859-1", "\x1b(0lqxa\x1b(B\xE9?"},
      {"sun-color", "ANSI_X3.4-1968", "+=|#e?"},
  };
  for (const auto& c : cases) {
    const TerminalProfile p = terminal_profile(c.term, c.codeset);
    EXPECT_TRUE(p.refusal.empty()) << c.term;
    std::string out;
    bool dec = false;
    for (const char ch : cp437) append_glyph(out, static_cast<std::uint8_t>(ch), p, dec);
    if (dec) out += kDecOff;
    EXPECT_EQ(out, c.drawn) << c.term << " " << c.codeset;
  }
  // A row that ends in line drawing switches the set back before anything else is drawn.
  TerminalRenderer r(terminal_profile("xterm", "ANSI_X3.4-1968"));
  const std::string out = r.render(screen_with(3, std::string(80, '\xC4')));
  EXPECT_NE(out.find(std::string(80, 'q') + kDecOff), std::string::npos);
}

TEST(TerminalProfile, ATerminalWithoutCursorAddressingIsRefused) {
  for (const char* term : {"dumb", "", static_cast<const char*>(nullptr)}) {
    const TerminalProfile p = terminal_profile(term, "UTF-8");
    EXPECT_NE(p.refusal.find("--headless"), std::string::npos) << (term ? term : "unset");
  }
}

}  // namespace
}  // namespace qvn::vpc::frontend
