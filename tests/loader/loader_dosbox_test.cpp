// QVNLOAD and QVND.000 in DOSBox, with its own EMS and XMS and with a disk
// swap file: the loader goes resident, the dialer pops up twice over a
// program that checks its own memory afterwards, and the loader unloads.
// DOSBox cannot be given a scan code in port 60h, so FGPROBE and FREEPOP
// press the hotkey in software: a registration with scan code 0 (any key)
// and Alt in the BIOS flags, then INT 09h; the keys for the dialer wait in
// the BIOS buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder with the loader, the dialer, the probes and the book.
fs::path program_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("qvnload-dosbox-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir / "BOOK");
  for (const char* program : {"QVNLOAD.COM", "QVND.000", "FGPROBE.COM", "FREEPOP.COM"})
    fs::copy_file(fs::path(QVN_DOS_DIR) / program, dir / program);
  for (const auto& entry : fs::directory_iterator(QVN_SAMPLE_BOOK_DIR))
    fs::copy_file(entry.path(), dir / "BOOK" / entry.path().filename());
  return dir;
}

// DOSBox's commands, each quoted, after SET QVNK and SET TEMP.
int run_dosbox(const fs::path& dir, const std::string& commands) {
  const std::string command = std::string("'") + QVN_DOSBOX_RUN + "' --timeout 90 '" + dir.string() +
                              "' 'SET QVNK=C:\\BOOK' 'SET TEMP=C:\\' " + commands + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

struct MediumCase {
  const char* name;
  const char* switches;
  const char* swap_line;
};

class LoaderInDosbox : public testing::TestWithParam<MediumCase> {};

TEST_P(LoaderInDosbox, PopsUpOverAProgramThatFindsItselfIntactAndUnloads) {
  const auto& c = GetParam();
  const fs::path dir = program_dir(c.name);
  ASSERT_EQ(run_dosbox(dir, std::string("'QVNLOAD ") + c.switches +
                                "' 'FGPROBE SCREEN > SCREEN.OUT' 'FGPROBE BUSY 64 ARM > BUSY1.OUT'"
                                " 'FGPROBE BUSY 200 ARM > BUSY2.OUT' 'FREEPOP > FREE.OUT'"),
            0);

  const std::string screen = read_file(dir / "SCREEN.OUT");
  EXPECT_NE(screen.find("Loading Quorvane Resident Dialer, Hotkey is ALT ."), std::string::npos) << screen;
  EXPECT_NE(screen.find(c.swap_line), std::string::npos) << screen;
  for (const char* run : {"BUSY1.OUT", "BUSY2.OUT"}) {
    const std::string out = read_file(dir / run);
    EXPECT_NE(out.find("KEY 1071\r\nINTACT"), std::string::npos) << run << ": " << out;
  }
  EXPECT_EQ(read_file(dir / "FREE.OUT"), "UNLOADED\r\n");
  EXPECT_FALSE(fs::exists(dir / "DLRSWAP.000"));
  if (!testing::Test::HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Media, LoaderInDosbox,
                         testing::Values(MediumCase{"Ems", "", "  Swapping to EMS\r\n"},
                                         MediumCase{"Xms", "-E", "  Swapping to XMS\r\n"},
                                         MediumCase{"Disk", "-E X", "  Swapping to disk\r\n\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The resident loader's own blocks, headers included, by an MCB walk in
// DOSBox's DOS, for each medium.
class LoaderFootprintInDosbox : public testing::TestWithParam<MediumCase> {};

TEST_P(LoaderFootprintInDosbox, IsAtMostTwoKibibytes) {
  const auto& c = GetParam();
  const fs::path dir = program_dir(std::string("foot-") + c.name);
  ASSERT_EQ(run_dosbox(dir, std::string("'QVNLOAD ") + c.switches +
                                "' 'FGPROBE SCREEN > SCREEN.OUT' 'FGPROBE FOOT > FOOT.OUT'"),
            0);
  EXPECT_NE(read_file(dir / "SCREEN.OUT").find(c.swap_line), std::string::npos);
  const std::string out = read_file(dir / "FOOT.OUT");
  const auto pos = out.find("LOADER BYTES ");
  ASSERT_NE(pos, std::string::npos) << out;
  EXPECT_LE(std::stoi(out.substr(pos + 13)), 2048) << out;
  if (!testing::Test::HasFailure()) fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Media, LoaderFootprintInDosbox,
                         testing::Values(MediumCase{"Ems", "", "  Swapping to EMS\r\n"},
                                         MediumCase{"Xms", "-E", "  Swapping to XMS\r\n"},
                                         MediumCase{"Disk", "-E X", "  Swapping to disk\r\n\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// DOSBox's own disk and video services under a handler that ends with IRET:
// the caller keeps its interrupt flag and the timer ticks on.
TEST(LoaderInDosboxInterrupts, HandlersBelowThatEndWithIretKeepTheCallersInterruptFlag) {
  const fs::path dir = program_dir("iret");
  ASSERT_EQ(run_dosbox(dir, "'FGPROBE IRET' 'QVNLOAD' 'FGPROBE FLAGS > FLAGS.OUT'"), 0);
  const std::string out = read_file(dir / "FLAGS.OUT");
  for (const char* line : {"INT 13 CF 1 IF 1 TICK", "INT 10 CF 0 IF 1 TICK", "INT 2F CF 1 IF 1 TICK"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  if (!testing::Test::HasFailure()) fs::remove_all(dir);
}

}  // namespace
