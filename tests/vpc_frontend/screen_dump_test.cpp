#include "vpc/frontend/screen.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "vpc/frontend/cp437.h"
#include "vpc/frontend/terminal_render.h"

namespace qvn::vpc::frontend {
namespace {

ScreenSnapshot blank_screen() {
  ScreenSnapshot s;
  s.chars.fill(' ');
  s.attrs.fill(0x07);
  return s;
}

void put(ScreenSnapshot& s, int column, int row, const std::string& bytes, std::uint8_t attr) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    s.chars[row * kScreenColumns + column + static_cast<int>(i)] = static_cast<std::uint8_t>(bytes[i]);
    s.attrs[row * kScreenColumns + column + static_cast<int>(i)] = attr;
  }
}

TEST(Cp437, BoxDrawingAndOtherGlyphsBecomeTheirUnicodeCharacters) {
  const struct {
    std::uint8_t ch;
    const char* utf8;
  } cases[] = {
      {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xBA, "║"}, {0xC8, "╚"}, {0xBC, "╝"}, {0xDA, "┌"},      {0xC4, "─"},
      {0xBF, "┐"}, {0xB3, "│"}, {0xC0, "└"}, {0xD9, "┘"}, {0xC3, "├"}, {0xB4, "┤"}, {0xC5, "┼"},      {0xB0, "░"},
      {0xB1, "▒"}, {0xB2, "▓"}, {0xDB, "█"}, {0xDC, "▄"}, {0xDF, "▀"}, {0x10, "►"}, {0x11, "◄"},      {0x18, "↑"},
      {0x19, "↓"}, {0x81, "ü"}, {0x9E, "₧"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xFE, "■"}, {0xFF, "\u00A0"}, {0x7F, "⌂"},
      {0x01, "☺"}, {0x00, " "}, {'A', "A"},  {'~', "~"},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437_to_utf8(c.ch), c.utf8) << std::hex << int{c.ch};
}

TEST(Cp437, EveryCharacterMapsToADistinctCodePointExceptTheBlanks) {
  std::set<char32_t> seen;
  for (int ch = 1; ch < 256; ++ch) {
    if (ch == 0x20) continue;
    EXPECT_TRUE(seen.insert(cp437_to_unicode(static_cast<std::uint8_t>(ch))).second) << std::hex << ch;
  }
}

TEST(ScreenDump, HoldsTwentyFiveLinesOfEightyCharactersInUtf8) {
  ScreenSnapshot s = blank_screen();
  put(s, 0, 0, "\xC9\xCD\xBB", 0x1F);
  put(s, 77, 24, "end", 0x4E);
  const std::string dump = screen_text_dump(s);
  std::istringstream in(dump);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    if (lines == 1)
      EXPECT_EQ(line, "╔═╗" + std::string(77, ' '));
    else if (lines == 25)
      EXPECT_EQ(line, std::string(77, ' ') + "end");
    else
      EXPECT_EQ(line, std::string(80, ' '));
  }
  EXPECT_EQ(lines, 25);
  EXPECT_EQ(dump.back(), '\n');
}

TEST(ScreenDump, AttributesAreTwoHexDigitsSeparatedByBlanks) {
  ScreenSnapshot s = blank_screen();
  put(s, 0, 0, "ab", 0x1F);
  put(s, 79, 1, "c", 0xCE);
  const std::string dump = screen_attr_dump(s);
  std::istringstream in(dump);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(first.size(), 80u * 3 - 1);
  EXPECT_EQ(first.substr(0, 9), "1F 1F 07 ");
  EXPECT_EQ(second.substr(second.size() - 5), "07 CE");
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 25);
}

TEST(DumpFile, SeparatesDumpsByALineOfEightyEqualSignsAndStartsEmpty) {
  const auto path = std::filesystem::temp_directory_path() / ("qvn_dump_" + std::to_string(::getpid()) + ".txt");
  { std::ofstream(path) << "left over from before\n"; }
  {
    DumpFile f(path);
    f.append("one\n");
    f.append("two\n");
    f.append("three\n");
    EXPECT_EQ(f.dumps(), 3);
  }
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::string sep = std::string(80, '=') + "\n";
  EXPECT_EQ(text, "one\n" + sep + "two\n" + sep + "three\n");
  std::filesystem::remove(path);
}

TEST(DumpFile, AnUnwritablePathIsAnError) {
  EXPECT_THROW(DumpFile("/nonexistent-folder/screen.txt"), std::runtime_error);
}

TEST(TerminalRenderer, RedrawsOnlyChangedRowsAndNothingWhenTheScreenIsTheSame) {
  TerminalRenderer r;
  ScreenSnapshot s = blank_screen();
  const std::string first = r.render(s);
  for (int row = 1; row <= 25; ++row) EXPECT_NE(first.find("\x1b[" + std::to_string(row) + ";1H"), std::string::npos);
  EXPECT_EQ(r.render(s), "");

  put(s, 10, 5, "\xB3", 0x1E);
  const std::string second = r.render(s);
  EXPECT_NE(second.find("\x1b[6;1H"), std::string::npos);
  EXPECT_EQ(second.find("\x1b[5;1H"), std::string::npos);
  EXPECT_NE(second.find("│"), std::string::npos);
  EXPECT_NE(second.find(sgr_for_attribute(0x1E)), std::string::npos);

  s.cursor_column = 4;
  s.cursor_row = 2;
  const std::string third = r.render(s);
  EXPECT_NE(third.find("\x1b[3;5H\x1b[?25h"), std::string::npos);
  s.cursor_visible = false;
  EXPECT_NE(r.render(s).find("\x1b[?25l"), std::string::npos);
}

TEST(TerminalRenderer, PcColoursMapToTheAnsiColoursOfTheSameName) {
  EXPECT_EQ(sgr_for_attribute(0x07), "\x1b[0;37;40m");    // light grey on black
  EXPECT_EQ(sgr_for_attribute(0x1E), "\x1b[0;93;44m");    // yellow on blue
  EXPECT_EQ(sgr_for_attribute(0x4F), "\x1b[0;97;41m");    // white on red
  EXPECT_EQ(sgr_for_attribute(0x0B), "\x1b[0;96;40m");    // light cyan
  EXPECT_EQ(sgr_for_attribute(0x06), "\x1b[0;33;40m");    // brown
  EXPECT_EQ(sgr_for_attribute(0x8C), "\x1b[0;91;40;5m");  // blinking light red
}

}  // namespace
}  // namespace qvn::vpc::frontend
