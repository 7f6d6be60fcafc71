// The dialer in DOSBox. KEYSNAP types the keys into the BIOS buffer, runs
// QVND.000 and reports whether the screen and the cursor came back as they
// were; with /C it also copies the screen once the dialer has taken every key
// and waits for the next. Each case is a whole run of the real program.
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
#include "tests/dialer/dialer_cases.h"
#include "tests/dialer/sample_contacts.h"

namespace fs = std::filesystem;

namespace qvn::test {
namespace {

using qvn::test::PrintTo;

// Binary mode keeps bytes such as the 0xDA frame corners and any CR intact. A file that cannot be
// opened gives an empty string, so a run that wrote nothing shows up as a failed comparison, not
// as an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// KEYSNAP opens RESULT-FILE in text mode, which ends lines with CR LF under DOS, while the
// expected strings here end them with LF alone.
std::string without_cr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// Also cuts: text longer than width loses its tail, so only its first width characters get
// compared.
std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string rtrim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One folder for one DOSBox run, with the programs copied in.
class DosboxRun {
 public:
  // The process id keeps test programs running side by side apart, and the suites put their own
  // prefix before the case name, so "missing_config" and "prompt-missing_config" get separate
  // folders. Clearing the folder first matters because a failed run leaves its folder behind and
  // process ids come round again. A program that cannot be copied throws, which fails the test
  // before DOSBox starts.
  explicit DosboxRun(const std::string& name)
      : dir_(fs::temp_directory_path() / ("qvnd-dosbox-" + std::to_string(::getpid()) + "-" + name)) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* program : {"QVND.000", "KEYSNAP.COM", "LINETEST.COM"})
      fs::copy_file(fs::path(QVN_DOS_DIR) / program, dir_ / program);
  }
  // A failed test keeps its folder, so RESULT.TXT, SCREEN.TXT and the book can be looked at
  // afterwards.
  ~DosboxRun() {
    if (!::testing::Test::HasFailure()) fs::remove_all(dir_);
  }
  const fs::path& dir() const { return dir_; }

  // Runs the KEYSNAP command line; QVNK names C:\BOOK.
  void keysnap(const std::string& arguments) {
    // Each single-quoted part reaches the runner as one argument, so the shell leaves backslashes
    // and spaces alone; neither the folder nor the arguments may contain a single quote. The run
    // folder has to appear as drive C, since the tests write the book to its BOOK subfolder.
    std::string command = std::string("'") + QVN_DOSBOX_RUN + "' --timeout 60 '" + dir_.string() +
                          "' 'SET QVNK=C:\\BOOK' 'KEYSNAP " + arguments + "' >/dev/null 2>&1";
    // The command's output is discarded, so the command itself is printed for running by hand.
    // ASSERT leaves only this helper: the calling test goes on to its own checks.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::string result() const { return without_cr(read_file(dir_ / "RESULT.TXT")); }

  // The screen KEYSNAP copied: (column, row) 0-based.
  void load_screen() {
    // KEYSNAP writes SCREEN.TXT only with /C, and only once the program has asked for a key with
    // none waiting. It is written in binary, and CR is not stripped here because a cell could hold
    // that byte.
    std::istringstream in(read_file(dir_ / "SCREEN.TXT"));
    lines_.clear();
    for (std::string line; std::getline(in, line);) lines_.push_back(line);
    // 25 lines of characters followed by 25 lines of attributes. A missing file gives 0 lines and
    // stops here, before text() or attr() could index an empty vector.
    ASSERT_EQ(lines_.size(), 50u);
  }
  std::string text(int column, int row, int count) const {
    return lines_[static_cast<std::size_t>(row)].substr(static_cast<std::size_t>(column),
                                                        static_cast<std::size_t>(count));
  }
  std::uint8_t attr(int column, int row) const {
    return static_cast<std::uint8_t>(std::stoi(
        lines_[static_cast<std::size_t>(25 + row)].substr(static_cast<std::size_t>(column * 2), 2), nullptr, 16));
  }
  // Interior positions of the pop-up window (1-based).
  std::string interior(int column, int row, int count) const { return text(column + 9, row + 3, count); }
  // The frame's corner is at 0-based (9, 3), so the 1-based interior cell (1, 1) is screen cell
  // (10, 4), and adding 9 and 3 covers both the frame and the change of base.
  std::uint8_t interior_attr(int column, int row) const { return attr(column + 9, row + 3); }

 private:
  fs::path dir_;
  std::vector<std::string> lines_;
};

// Compared as a whole, so an early exit that leaves typed keys behind fails just as a changed
// screen does.
const char kRestored[] = "exit 0\nkeys left 0\nscreen restored\ncursor restored\n";

struct RestoreCase {
  const char* name;
  const char* keys;
  BookFiles files;
  bool empty_book;
};

class DialerInDosbox : public testing::TestWithParam<RestoreCase> {};

// Without /C nothing is typed later, so the case's keys must themselves bring the program to its
// end.
TEST_P(DialerInDosbox, LeavesTheScreenAndCursorAsItFoundThem) {
  const RestoreCase& c = GetParam();
  DosboxRun run(c.name);
  (c.empty_book ? AddressBook() : sample_book()).write(run.dir() / "BOOK", c.files);
  run.keysnap(std::string("RESULT.TXT QVND.000 ") + c.keys);
  EXPECT_EQ(run.result(), kRestored);
}

// All keys go into the BIOS buffer before the program starts, and at most 15 fit; the longest list
// here has 12. In the missing and empty file cases "x" is the key that dismisses the alert.
INSTANTIATE_TEST_SUITE_P(
    Runs, DialerInDosbox,
    testing::Values(RestoreCase{"browse", "down down pgdn up end home s S 1 f3 left esc", {}, false},
                    RestoreCase{"unload_no_then_esc", "f10 n esc", {}, false},
                    RestoreCase{"unload_yes", "f5 y", {}, false},
                    RestoreCase{"missing_config", "x", {false, true, true, true}, false},
                    RestoreCase{"missing_index", "x", {true, true, false, true}, false},
                    RestoreCase{"empty_index", "x", {}, true}),
    CaseName());

// End and Home move away and back, so the window shown is one redrawn after navigation. Once both
// are taken, KEYSNAP copies the screen and types Esc, which lets the same run also check that
// everything was restored.
TEST(DialerInDosboxScreen, ShowsTheFirstContactInItsFramedShadowedWindow) {
  DosboxRun run("first");
  sample_book().write(run.dir() / "BOOK");
  run.keysnap("/C esc RESULT.TXT QVND.000 end home");
  EXPECT_EQ(run.result(), kRestored);
  run.load_screen();

  // The frame is 58 cells wide, two corners around 56 line characters, and covers columns 9 to 66
  // and rows 3 to 19. The bytes are code page 437 line-drawing characters.
  EXPECT_EQ(run.text(9, 3, 58), "\xDA" + std::string(56, '\xC4') + "\xBF");
  EXPECT_EQ(run.text(9, 19, 58), "\xC0" + std::string(56, '\xC4') + "\xD9");
  EXPECT_EQ(run.interior(18, 2, 24), "Quorvane Resident Dialer");
  EXPECT_EQ(run.interior(1, 4, 56), " Name  Alice Anderson                                   ");
  EXPECT_EQ(run.interior(1, 6, 56), " #1              1 212  555-1234 Ext 12 Work     A/I    ");
  EXPECT_EQ(run.interior(1, 9, 56), " #4           44 20 7946 12-3456 Ext 4711 Home   Z/P    ");
  EXPECT_EQ(run.interior(1, 12, 56), "Call before noon on weekdays; ask for the               ");
  EXPECT_EQ(run.interior(1, 13, 56), "workshop manager about orders                           ");
  EXPECT_EQ(run.interior(1, 15, 56), "    F2=Dial    F4=Manual    F10=Unload    Esc=Quit      ");
  // Column 2 is the N of "Name" and column 8 the A of "Alice", so the two checks tell the label
  // colour from the data colour.
  EXPECT_EQ(run.interior_attr(2, 4), kLabelAttr);
  EXPECT_EQ(run.interior_attr(8, 4), kDataAttr);
  EXPECT_EQ(run.attr(9, 3), kLabelAttr);
  // KEYSNAP's pattern gives cell i the attribute i * 7 % 128. Here i is 4 * 80 + 67 = 387, which
  // gives 0x15, so 0x07 cannot be left over from the pattern; the next two cells start as 0x06 and
  // 0x15.
  EXPECT_EQ(run.attr(67, 4), 0x07);   // the shadow, right of the window
  EXPECT_EQ(run.attr(10, 20), 0x07);  // and below it
  EXPECT_EQ(run.attr(67, 20), 0x07);
  // Cells beyond the shadow keep KEYSNAP's pattern.
  EXPECT_NE(run.attr(67, 3), 0x07);
  EXPECT_NE(run.attr(9, 20), 0x07);
}

class NavigationInDosbox : public testing::TestWithParam<NavigationCase> {};

TEST_P(NavigationInDosbox, ShowsTheContactReached) {
  DosboxRun run(std::string("nav-") + GetParam().name);
  sample_book().write(run.dir() / "BOOK");
  run.keysnap(std::string("/C esc RESULT.TXT QVND.000 ") + GetParam().keys);
  EXPECT_EQ(run.result(), kRestored);
  run.load_screen();
  // The same place where the first contact's name starts, read for 45 columns; trailing blanks are
  // dropped so that the expected names need no padding.
  EXPECT_EQ(rtrim(run.interior(8, 4, 45)), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Dialer, NavigationInDosbox, testing::ValuesIn(navigation_cases()), CaseName());

class ContactLinesInDosbox : public testing::TestWithParam<ContactLineCase> {};

TEST_P(ContactLinesInDosbox, ShowAsLaidOut) {
  const ContactLineCase& c = GetParam();
  DosboxRun run(std::string("line-") + c.name);
  AddressBook book = sample_book();
  // The order has to be set before write() puts the book on disk, where the dialer reads it.
  if (c.company_order) book.company_order();
  book.write(run.dir() / "BOOK");
  run.keysnap(std::string("/C esc RESULT.TXT QVND.000 ") + c.keys);
  run.load_screen();
  // Padding the expected text makes the cells after it count too: anything left behind from a
  // contact shown earlier fails the comparison.
  EXPECT_EQ(run.interior(c.column, c.row, c.width), padded(c.text, static_cast<std::size_t>(c.width)));
  EXPECT_EQ(run.interior_attr(c.column, c.row), c.attr);
}

INSTANTIATE_TEST_SUITE_P(Dialer, ContactLinesInDosbox, testing::ValuesIn(contact_line_cases()), CaseName());

class DamagedConfigInDosbox : public testing::TestWithParam<ConfigBytesCase> {};

TEST_P(DamagedConfigInDosbox, IsReadAsTextOverTheDefaults) {
  const ConfigBytesCase& c = GetParam();
  DosboxRun run(std::string("config-") + c.name);
  sample_book().write(run.dir() / "BOOK");
  std::string bytes = c.file();
  // This must follow write(), so that the damaged bytes replace the sample configuration. Passing
  // the length keeps zero bytes, and the temporary stream closes at the end of the statement,
  // before DOSBox starts.
  std::ofstream(run.dir() / "BOOK" / "QUORV.CFG", std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // With no keys typed, the copy is taken at the dialer's first request for a key.
  run.keysnap("/C esc RESULT.TXT QVND.000");
  EXPECT_EQ(run.result(), kRestored);
  run.load_screen();
  EXPECT_EQ(rtrim(run.interior(8, 4, 45)), c.first_shown);
}

INSTANTIATE_TEST_SUITE_P(Dialer, DamagedConfigInDosbox, testing::ValuesIn(config_bytes_cases()), CaseName());

struct PromptCase {
  const char* name;
  BookFiles files;
  bool empty_book;
  const char* keys;
  const char* text;  // on screen row 11 (0-based), from column
  int column;
  // Also tells the kinds of box apart: 0x0E is a question, anything else an alert.
  std::uint8_t attr;
};

class PromptsInDosbox : public testing::TestWithParam<PromptCase> {};

// KEYSNAP splits "n+esc" at the plus and types both keys after the copy. An alert gets Esc alone,
// because a second key would stay in the buffer and spoil "keys left 0".
TEST_P(PromptsInDosbox, ShowTheirBoxOverTheWindow) {
  const PromptCase& c = GetParam();
  DosboxRun run(std::string("prompt-") + c.name);
  (c.empty_book ? AddressBook() : sample_book()).write(run.dir() / "BOOK", c.files);
  // A question needs its answer and then Esc; an alert ends the dialer.
  run.keysnap(std::string("/C ") + (c.attr == 0x0E ? "n+esc" : "esc") + " RESULT.TXT QVND.000 " + c.keys);
  EXPECT_EQ(run.result(), kRestored);
  run.load_screen();
  std::string text = c.text;
  EXPECT_EQ(run.text(c.column, 11, static_cast<int>(text.size())), text);
  EXPECT_EQ(run.attr(c.column, 11), c.attr);
  // The message runs on into the box's second line; both endings are 12 characters long.
  EXPECT_EQ(run.text(c.column, 12, 12), c.attr == 0x0E ? " (Y/N) ...  " : " any key ...");
  // The box's corner lies one column left of the text and one row above it.
  EXPECT_EQ(run.text(c.column - 1, 10, 1), "\xDA");
}

INSTANTIATE_TEST_SUITE_P(Dialer, PromptsInDosbox,
                         testing::Values(PromptCase{"unload", {}, false, "f10", "Unload Dialer?", 34, 0x0E},
                                         PromptCase{"missing_config",
                                                    {false, true, true, true},
                                                    false,
                                                    "",
                                                    "Can't find QUORV.CFG file. Unloading.. Press ",
                                                    18,
                                                    0x4E},
                                         PromptCase{"missing_records",
                                                    {true, false, true, true},
                                                    false,
                                                    "",
                                                    "Can't find data files. Unloading. ..Press",
                                                    20,
                                                    0x4E},
                                         PromptCase{
                                             "no_records", {}, true, "", "No Records Present -- Press ", 27, 0x4E}),
                         CaseName());

struct LineInputCase {
  const char* name;  // LINETEST's group of cases, A or B
  const char* keys;
  const char* expected;  // LINETEST.OUT: what, [text], count, ending key
};

class LineInputInDosbox : public testing::TestWithParam<LineInputCase> {};

TEST_P(LineInputInDosbox, GivesTheTextAndTheEndingKey) {
  const LineInputCase& c = GetParam();
  DosboxRun run(std::string("input-") + c.name);
  // The case name goes through /A as LINETEST's command tail and so selects the group.
  run.keysnap(std::string("/A ") + c.name + " RESULT.TXT LINETEST.COM " + c.keys);
  EXPECT_EQ(without_cr(read_file(run.dir() / "LINETEST.OUT")), c.expected);
  // Only the key count is checked here, not the screen or cursor: LINETEST must have used up
  // exactly the keys typed.
  EXPECT_NE(run.result().find("keys left 0"), std::string::npos);
}

// Group A types 14 keys, one short of what the BIOS buffer holds. Its last line: 1 2 gives "12",
// Left leaves "1", 3 makes "13", and Right ends with count 2 and key 205, which is its scan code
// 0x4D (77) plus 128. Enter and Esc report their characters, 13 and 27.
INSTANTIATE_TEST_SUITE_P(Dialer, LineInputInDosbox,
                         testing::Values(
                             // Backspace drops the last character; a full line takes no more;
                             // Left deletes like Backspace and Right ends the line.
                             LineInputCase{"A", "5 5 5 bs 6 enter 7 8 enter 1 2 left 3 right",
                                           "backspace [556] 3 13\nfull [7] 1 13\nleft-right [13] 2 205\n"},
                             // Esc leaves the field blank; a one-field form ends on Enter.
                             LineInputCase{"B", "a b esc 4 2 enter", "esc [     ] 5 27\nform [42] 2 13\n"}),
                         CaseName());

}  // namespace
}  // namespace qvn::test
