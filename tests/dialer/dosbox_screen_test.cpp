// The dialer in DOSBox: KEYSNAP types the keys into the BIOS buffer, runs
// QVND.000 and reports whether the screen and the cursor came back as they
// were. Each case is a whole run of the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/dialer/book_fixture.h"
#include "tests/dialer/sample_contacts.h"

namespace fs = std::filesystem;

namespace {

struct DosboxCase {
  const char* name;
  const char* keys;
  qvn::test::BookFiles files;
  bool empty_book;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DialerInDosbox : public testing::TestWithParam<DosboxCase> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qvnd-dosbox-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_P(DialerInDosbox, LeavesTheScreenAndCursorAsItFoundThem) {
  const DosboxCase& c = GetParam();
  qvn::test::AddressBook book = c.empty_book ? qvn::test::AddressBook() : qvn::test::sample_book();
  book.write(dir_ / "BOOK", c.files);
  fs::copy_file(QVN_DOS_DIR "/QVND.000", dir_ / "QVND.000");
  fs::copy_file(QVN_DOS_DIR "/KEYSNAP.COM", dir_ / "KEYSNAP.COM");

  std::string command = std::string("'") + QVN_DOSBOX_RUN + "' --timeout 60 '" + dir_.string() +
                        "' 'SET QVNK=C:\\BOOK' 'KEYSNAP RESULT.TXT QVND.000 " + c.keys + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::string result = read_file(dir_ / "RESULT.TXT");
  for (char& ch : result)
    if (ch == '\r') ch = ' ';
  result.erase(std::remove(result.begin(), result.end(), ' '), result.end());
  EXPECT_EQ(result, "exit0\nkeysleft0\nscreenrestored\ncursorrestored\n") << read_file(dir_ / "RESULT.TXT");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DialerInDosbox,
    testing::Values(
        DosboxCase{"browse", "down down pgdn up end home s S 1 f3 left esc", {}, false},
        DosboxCase{"unload_no_then_esc", "f10 n esc", {}, false},
        DosboxCase{"unload_yes", "f5 y", {}, false},
        DosboxCase{"missing_config", "x", {false, true, true, true}, false},
        DosboxCase{"missing_index", "x", {true, true, false, true}, false},
        DosboxCase{"empty_index", "x", {}, true}),
    [](const testing::TestParamInfo<DosboxCase>& info) { return std::string(info.param.name); });

// With /C, KEYSNAP copies the screen once the dialer has taken every key and
// waits for the next; the copy shows the pop-up as DOSBox drew it.
TEST(DialerInDosboxScreen, ShowsTheFirstContactInItsWindow) {
  fs::path dir = fs::temp_directory_path() / ("qvnd-dosbox-" + std::to_string(::getpid()) + "-capture");
  fs::remove_all(dir);
  qvn::test::sample_book().write(dir / "BOOK");
  fs::copy_file(QVN_DOS_DIR "/QVND.000", dir / "QVND.000");
  fs::copy_file(QVN_DOS_DIR "/KEYSNAP.COM", dir / "KEYSNAP.COM");
  std::string command = std::string("'") + QVN_DOSBOX_RUN + "' --timeout 60 '" + dir.string() +
                        "' 'SET QVNK=C:\\BOOK' 'KEYSNAP /C esc RESULT.TXT QVND.000 end home'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::vector<std::string> lines;
  std::istringstream in(read_file(dir / "SCREEN.TXT"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 50u);
  auto interior = [&](int row) { return lines[static_cast<std::size_t>(row + 3)].substr(10, 56); };
  auto attrs = [&](int row) { return lines[static_cast<std::size_t>(row + 28)].substr(20, 112); };

  EXPECT_EQ(lines[3].substr(9, 58), "\xDA" + std::string(56, '\xC4') + "\xBF");
  EXPECT_EQ(interior(2), "                 Quorvane Resident Dialer               ");
  EXPECT_EQ(interior(4), " Name  Alice Anderson                                   ");
  EXPECT_EQ(interior(6), " #1              1 212  555-1234 Ext 12 Work     A/I    ");
  EXPECT_EQ(interior(9), " #4           44 20 7946 12-3456 Ext 4711 Home   Z/P    ");
  EXPECT_EQ(interior(12), "Call before noon on weekdays; ask for the               ");
  EXPECT_EQ(interior(15), "    F2=Dial    F4=Manual    F10=Unload    Esc=Quit      ");
  // Row 4: "Name" in light cyan, the name in yellow, on blue.
  EXPECT_EQ(attrs(4).substr(2, 8), "1B1B1B1B");
  EXPECT_EQ(attrs(4).substr(14, 28), std::string("1E").append("1E1E1E1E1E1E1E1E1E1E1E1E1E"));
  // The shadow: light grey on black right of and below the window.
  EXPECT_EQ(lines[25 + 5].substr(134, 2), "07");
  EXPECT_EQ(lines[25 + 20].substr(20, 4), "0707");
  fs::remove_all(dir);
}

struct LineInputCase {
  const char* cases;
  const char* keys;
  const char* expected;  // LINETEST.OUT: what, [text], count, ending key
};

class LineInputInDosbox : public testing::TestWithParam<LineInputCase> {};

TEST_P(LineInputInDosbox, GivesTheTextAndTheEndingKey) {
  const LineInputCase& c = GetParam();
  fs::path dir = fs::temp_directory_path() /
                 ("qvnd-dosbox-" + std::to_string(::getpid()) + "-line-" + c.cases);
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(QVN_DOS_DIR "/LINETEST.COM", dir / "LINETEST.COM");
  fs::copy_file(QVN_DOS_DIR "/KEYSNAP.COM", dir / "KEYSNAP.COM");
  std::string command = std::string("'") + QVN_DOSBOX_RUN + "' --timeout 60 '" + dir.string() +
                        "' 'KEYSNAP /A " + c.cases + " RESULT.TXT LINETEST.COM " + c.keys + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string out = read_file(dir / "LINETEST.OUT");
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  EXPECT_EQ(out, c.expected);
  EXPECT_NE(read_file(dir / "RESULT.TXT").find("keys left 0"), std::string::npos);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Dialer, LineInputInDosbox,
    testing::Values(
        // Backspace drops the last character; a full line takes no more;
        // Left deletes like Backspace and Right ends the line.
        LineInputCase{"A", "5 5 5 bs 6 enter 7 8 enter 1 2 left 3 right",
                      "backspace [556] 3 13\nfull [7] 1 13\nleft-right [13] 2 205\n"},
        // Esc leaves the field blank; a one-field form ends on Enter.
        LineInputCase{"B", "a b esc 4 2 enter", "esc [     ] 5 27\nform [42] 2 13\n"}));

}  // namespace
