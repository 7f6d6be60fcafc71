// QVNEDIT in DOSBox: a contact added through the screen (KEYSNAP types the
// keys into the BIOS buffer), then the dialer run by itself shows it first,
// and the host tool checks the book.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "tests/editor/editor_pc.h"

namespace qvn::test {
namespace {

namespace fs = std::filesystem;

TEST(EditorDosbox, AContactAddedInTheEditorIsTheDialersFirst) {
  const fs::path dir = fs::temp_directory_path() / ("qvnedit-dosbox-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* program : {"QVNEDIT.COM", "QVND.COM", "KEYSNAP.COM"})
    fs::copy_file(fs::path(QVN_DOS_DIR) / program, dir / program);
  copy_sample_book(dir / "BOOK");

  // Ins, "Z" as the first name part, Enter to the next field, "AA" as the
  // second, F10 to save, Esc to leave: the name key AA,Z comes before every
  // key of the sample book. The dialer's screen is copied once it waits.
  const std::string command = std::string("'") + QVN_DOSBOX_RUN + "' --timeout 90 '" + dir.string() +
                              "' 'SET QVNK=C:\\BOOK' 'KEYSNAP /A BOOK EDIT.TXT QVNEDIT.COM ins Z enter A A f10 esc'"
                              " 'KEYSNAP /C esc DIAL.TXT QVND.COM' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const std::string edit = file_bytes(dir / "EDIT.TXT");
  EXPECT_NE(edit.find("exit 0"), std::string::npos) << edit;
  EXPECT_NE(edit.find("screen restored"), std::string::npos) << edit;
  const std::string screen = file_bytes(dir / "SCREEN.TXT");
  EXPECT_NE(screen.find("Z AA"), std::string::npos) << screen;
  EXPECT_EQ(qvnbook::AddressBook(dir / "BOOK").check(), std::vector<std::string>{});
  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace qvn::test
