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

}  // namespace
