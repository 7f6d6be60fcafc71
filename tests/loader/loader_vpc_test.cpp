// QVNLOAD and the resident dialer in the virtual PC: start-up messages, the
// swap file, pop-ups at the prompt and over a busy program, the foreground
// intact afterwards, the hotkey, and unloading.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vpc/testing/virtual_pc.h"

namespace {

using qvn::vpc::testing::TempDrive;
using qvn::vpc::testing::VirtualPc;
using qvn::vpc::testing::VirtualPcOptions;

// The pop-up window's key help (the banner at start-up names the dialer too).
constexpr const char* kTitle = "F2=Dial    F4=Manual";

struct LoaderSetup {
  std::vector<std::pair<std::string, std::string>> environment = {{"QVNK", "C:\\BOOK"}, {"TEMP", "C:\\"}};
  bool with_dialer = true;
  qvn::vpc::drivers::DriverConfig drivers{};
};

class LoaderPc {
 public:
  explicit LoaderPc(LoaderSetup setup = {}) {
    drive_.put_dos_program("QVNLOAD.COM");
    if (setup.with_dialer) {
      drive_.put_dos_program("QVND.000");  // what the loader starts
      drive_.put_dos_program("QVND.COM");  // the same program, as a user starts it by hand
    }
    drive_.put_dos_program("FGPROBE.COM");
    std::filesystem::create_directories(drive_.path() / "BOOK");
    for (const auto& entry : std::filesystem::directory_iterator(QVN_SAMPLE_BOOK_DIR))
      std::filesystem::copy_file(entry.path(), drive_.path() / "BOOK" / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    VirtualPcOptions o;
    o.drives = {{'C', drive_.path()}};
    o.environment = setup.environment;
    o.drivers = setup.drivers;
    pc_ = std::make_unique<VirtualPc>(o);
  }

  VirtualPc& pc() { return *pc_; }
  TempDrive& drive() { return drive_; }
  bool dialer_shown() const { return pc_->screen_contains(kTitle); }
  bool wait_for_dialer(double seconds = 5) {
    return pc_->run_until([&] { return dialer_shown(); }, seconds);
  }
  // Whether a loader answers the install check, asked by a fresh program.
  bool loader_resident() {
    const auto before = pc_->captured_output().size();
    pc_->run_command("FGPROBE GONE");
    return pc_->captured_output().substr(before).find("RESIDENT") != std::string::npos;
  }
  std::string output_since(std::size_t at) const { return pc_->captured_output().substr(at); }

  // FGPROBE BUSY with args, the hotkey over it, Esc in the dialer, then q
  // for the probe; returns the probe's output and exit code.
  std::pair<std::string, int> popup_over_probe(const std::string& args = "") {
    const auto at = pc_->captured_output().size();
    pc_->type("FGPROBE BUSY " + args + "{Enter}");
    pc_->type("{Alt+.}");
    const bool shown = wait_for_dialer();
    EXPECT_TRUE(shown) << pc_->screen_utf8();
    pc_->type("{Esc}");
    pc_->type("q");
    pc_->run_until([&] { return pc_->at_prompt(); }, 10);
    return {output_since(at), pc_->last_return_code()};
  }

 private:
  TempDrive drive_;
  std::unique_ptr<VirtualPc> pc_;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LoaderStartup, GoesResidentWithTheSwapFileInTempAndEndsWithCodeZero) {
  LoaderPc l;
  EXPECT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  EXPECT_TRUE(l.pc().screen_contains("Loading Quorvane Resident Dialer, Hotkey is ALT ."));
  auto row = l.pc().find_row("  Swapping to disk");
  ASSERT_TRUE(row.has_value()) << l.pc().screen_utf8();
  // The disk's word ends the line and "\r\n" adds an empty one.
  EXPECT_EQ(l.pc().row_text(*row + 1).find_first_not_of(' '), std::string::npos);
  EXPECT_TRUE(l.drive().has_file("DLRSWAP.000"));
  EXPECT_TRUE(l.loader_resident());
}

struct StartupCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> environment;
  const char* command;
  bool with_dialer;
  std::vector<std::string> lines;  // rows expected on the screen
  const char* swap_file;           // made and kept, or nullptr for none kept
};

class LoaderStartupTable : public ::testing::TestWithParam<StartupCase> {};

TEST_P(LoaderStartupTable, ShowsItsMessagesAndEndsWithCodeZero) {
  const auto& c = GetParam();
  LoaderPc l({.environment = c.environment, .with_dialer = c.with_dialer});
  l.drive().put_file("OLD/DLRSWAP.000", std::string(5000, 'x'));
  EXPECT_EQ(l.pc().run_command(c.command), 0);
  for (const auto& line : c.lines) EXPECT_TRUE(l.pc().screen_contains(line)) << line << "\n" << l.pc().screen_utf8();
  const bool stays = c.swap_file != nullptr;
  EXPECT_EQ(l.loader_resident(), stays);
  if (stays) {
    EXPECT_TRUE(l.drive().has_file(c.swap_file));
  } else {
    EXPECT_FALSE(l.drive().has_file("DLRSWAP.000"));
  }
}

const std::vector<std::pair<std::string, std::string>> kNoTemp = {{"QVNK", "C:\\BOOK"}};
const std::vector<std::pair<std::string, std::string>> kTemp = {{"QVNK", "C:\\BOOK"}, {"TEMP", "C:\\"}};

INSTANTIATE_TEST_SUITE_P(
    Rows, LoaderStartupTable,
    ::testing::Values(
        StartupCase{"NoSwapDirectory",
                    kNoTemp,
                    "QVNLOAD.COM",
                    true,
                    {"  Swapping disabled", "Cannot load QVND.000: Error building swap file"},
                    nullptr},
        StartupCase{"PWithNothingRulesOutTheDisk",
                    kTemp,
                    "QVNLOAD.COM -E -X P",
                    true,
                    {"  Swapping disabled", "Cannot load QVND.000: Error building swap file"},
                    nullptr},
        StartupCase{"SwapFileCannotBeCreated",
                    kTemp,
                    "QVNLOAD.COM PC:\\NOWHERE",
                    true,
                    {"  Swapping to disk", " failed", "Cannot load QVND.000: Error building swap file"},
                    nullptr},
        StartupCase{"DialerImageMissing", kTemp, "QVNLOAD.COM", false, {"Cannot load QVND.000"}, nullptr},
        StartupCase{"PGivesTheDirectoryWithoutASecondBackslash",
                    kNoTemp,
                    "QVNLOAD.COM -E -X PC:\\",
                    true,
                    {"  Swapping to disk"},
                    "DLRSWAP.000"},
        StartupCase{"PReplacesTemp", kTemp, "QVNLOAD.COM /PC:\\OLD", true, {"  Swapping to disk"}, "OLD/DLRSWAP.000"},
        StartupCase{"TempWithBlanksAroundTheEqualsSign",
                    {{"QVNK", "C:\\BOOK"}, {"TEMP ", " C:\\OLD"}},
                    "QVNLOAD.COM",
                    true,
                    {"  Swapping to disk"},
                    "OLD/DLRSWAP.000"},
        StartupCase{"TemplatesIsNotTemp",
                    {{"QVNK", "C:\\BOOK"}, {"TEMPLATES", "C:\\"}},
                    "QVNLOAD.COM",
                    true,
                    {"  Swapping disabled"},
                    nullptr},
        StartupCase{"TempLongerThanTheSwapPathHoldsRulesOutTheDisk",
                    {{"QVNK", "C:\\BOOK"}, {"TEMP", "C:\\" + std::string(50, 'A')}},
                    "QVNLOAD.COM",
                    true,
                    {"  Swapping disabled"},
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Each medium, and the fall-backs when EMS or XMS refuse to allocate: the
// swap line, a pop-up over a 300 KiB program that finds itself intact, and
// an unload that gives the medium back.
struct MediumCase {
  const char* name;
  qvn::vpc::drivers::DriverConfig drivers;
  const char* switches;
  const char* swap_line;
};

class LoaderMedia : public ::testing::TestWithParam<MediumCase> {};

TEST_P(LoaderMedia, SwapTheForegroundOutAndBackAndAreGivenBackOnUnload) {
  const auto& c = GetParam();
  LoaderPc l({.drivers = c.drivers});
  ASSERT_EQ(l.pc().run_command(std::string("QVNLOAD.COM ") + c.switches), 0);
  EXPECT_TRUE(l.pc().screen_contains(c.swap_line)) << l.pc().screen_utf8();
  auto& d = l.pc().machine().drivers();
  if (d.ems()) EXPECT_EQ(d.ems()->free_pages() < d.ems()->total_pages(), std::string(c.swap_line).ends_with("EMS"));
  auto [out, code] = l.popup_over_probe("300");
  EXPECT_TRUE(has(out, "KEY 1071\r\nINTACT")) << out;
  EXPECT_EQ(code, 0);
  l.pc().type("{Alt+.}");
  ASSERT_TRUE(l.wait_for_dialer());
  l.pc().type("{F10}Y");
  EXPECT_FALSE(l.loader_resident());
  if (d.ems()) EXPECT_EQ(d.ems()->free_pages(), d.ems()->total_pages());
  if (d.xms()) EXPECT_EQ(d.xms()->free_kb(), c.drivers.xms_kb);
  EXPECT_FALSE(l.drive().has_file("DLRSWAP.000"));
}

INSTANTIATE_TEST_SUITE_P(
    Media, LoaderMedia,
    ::testing::Values(
        MediumCase{"Ems", {.ems_kb = 2048, .xms_kb = 2048}, "", "  Swapping to EMS"},
        MediumCase{"XmsWithoutEms", {.ems_kb = 2048, .xms_kb = 2048}, "-E", "  Swapping to XMS"},
        MediumCase{"DiskWithoutEither", {.ems_kb = 2048, .xms_kb = 2048}, "-EX", "  Swapping to disk"},
        MediumCase{"XmsWhenEmsRefuses",
                   {.ems_kb = 2048, .xms_kb = 2048, .ems_refuses_allocations = true},
                   "",
                   "  Swapping to XMS"},
        MediumCase{"DiskWhenXmsRefuses", {.xms_kb = 2048, .xms_refuses_allocations = true}, "", "  Swapping to disk"},
        MediumCase{"DiskWhenEmsIsTooSmall", {.ems_kb = 256}, "", "  Swapping to disk"}),
    [](const auto& info) { return std::string(info.param.name); });

// The resident loader's own blocks (its block with the PSP, headers
// included; the environment is given back) by an MCB walk, for each medium.
class LoaderFootprint : public ::testing::TestWithParam<MediumCase> {};

TEST_P(LoaderFootprint, IsAtMostTwoKibibytes) {
  const auto& c = GetParam();
  LoaderPc l({.drivers = c.drivers});
  ASSERT_EQ(l.pc().run_command(std::string("QVNLOAD.COM ") + c.switches), 0);
  ASSERT_TRUE(l.pc().screen_contains(c.swap_line));
  const auto at = l.pc().captured_output().size();
  l.pc().run_command("FGPROBE FOOT");
  const std::string out = l.output_since(at);
  const auto pos = out.find("LOADER BYTES ");
  ASSERT_NE(pos, std::string::npos) << out;
  EXPECT_LE(std::stoi(out.substr(pos + 13)), 2048) << out;
}

INSTANTIATE_TEST_SUITE_P(Media, LoaderFootprint,
                         ::testing::Values(MediumCase{"Ems", {.ems_kb = 2048}, "", "  Swapping to EMS"},
                                           MediumCase{"Xms", {.xms_kb = 2048}, "", "  Swapping to XMS"},
                                           MediumCase{"Disk", {}, "", "  Swapping to disk"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderStartup, ASecondCopyIsRefusedAndChangesNothing) {
  LoaderPc l;
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  const auto blocks = l.pc().memory_blocks();
  l.pc().run_command("CLS");
  EXPECT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  EXPECT_TRUE(l.pc().screen_contains("Already resident"));
  EXPECT_FALSE(l.pc().screen_contains("Loading Quorvane"));
  EXPECT_EQ(l.pc().memory_blocks().size(), blocks.size());
}

TEST(LoaderPopup, AtThePromptTheDialerComesUpAndTheScreenAndCommandLineComeBack) {
  LoaderPc l;
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  const std::string before = l.pc().screen_utf8();
  l.pc().type("{Alt+.}");
  ASSERT_TRUE(l.wait_for_dialer()) << l.pc().screen_utf8();
  EXPECT_TRUE(l.pc().screen_contains("Adele Abernathy"));
  l.pc().type("{Down}{Esc}");
  EXPECT_FALSE(l.dialer_shown());
  EXPECT_EQ(l.pc().screen_utf8(), before);
  // The period never reached the shell: the command line is empty.
  const auto at = l.pc().captured_output().size();
  l.pc().type("{Enter}");
  EXPECT_EQ(l.pc().last_return_code(), 0);
  EXPECT_FALSE(has(l.output_since(at), "."));
  // Every pop-up starts again from the registration snapshot.
  l.pc().type("{Alt+.}");
  ASSERT_TRUE(l.wait_for_dialer());
  EXPECT_TRUE(l.pc().screen_contains("Adele Abernathy"));
  l.pc().type("{Esc}");
}

TEST(LoaderPopup, OverABusyProgramTheForegroundFindsEverythingAsItWas) {
  LoaderPc l;
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  auto [out, code] = l.popup_over_probe("64");
  EXPECT_TRUE(has(out, "INTACT")) << out;
  EXPECT_FALSE(has(out, "NOT INTACT")) << out;
  // The hotkey's key never reached the program: its first key is the q.
  EXPECT_TRUE(has(out, "KEY 1071")) << out;
  EXPECT_EQ(code, 0);
}

struct BusyCase {
  const char* name;
  const char* where;
};

class LoaderPopupWaits : public ::testing::TestWithParam<BusyCase> {};

TEST_P(LoaderPopupWaits, UntilTheProgramHasLeftDosOrTheBios) {
  LoaderPc l;
  ASSERT_EQ(l.pc().run_command("FGPROBE SLOW"), 0);
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  const auto at = l.pc().captured_output().size();
  // Four seconds inside; the hotkey comes a second after the Enter (the
  // probe asks for no key meanwhile). type() returns when a program next
  // asks for a key: a pop-up in the four seconds would have asked at once.
  const double start = l.pc().virtual_seconds();
  l.pc().type(std::string("FGPROBE BUSY ") + GetParam().where + "{Enter}{Alt+.}");
  EXPECT_GT(l.pc().virtual_seconds() - start, 3.5);
  ASSERT_TRUE(l.wait_for_dialer(3)) << l.pc().screen_utf8();
  l.pc().type("{Esc}q");
  l.pc().run_until([&] { return l.pc().at_prompt(); }, 10);
  EXPECT_TRUE(has(l.output_since(at), "INTACT")) << l.output_since(at);
}

INSTANTIATE_TEST_SUITE_P(Places, LoaderPopupWaits,
                         ::testing::Values(BusyCase{"InsideDos", "INDOS"}, BusyCase{"InsideDiskBios", "IN13"},
                                           BusyCase{"InsideVideoBios", "IN10"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Handlers below the loader that end with IRET (as this PC's BIOS does)
// and report in the frame's flags: the caller keeps its own interrupt flag
// and the timer ticks on afterwards; INT 13h and 2Fh give the handler's
// carry, INT 10h the caller's flags.
TEST(LoaderInterrupts, HandlersBelowThatEndWithIretKeepTheCallersInterruptFlagAndGiveTheirCarry) {
  LoaderPc l;
  ASSERT_EQ(l.pc().run_command("FGPROBE IRET"), 0);
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  const auto at = l.pc().captured_output().size();
  EXPECT_EQ(l.pc().run_command("FGPROBE FLAGS"), 0);
  const std::string out = l.output_since(at);
  for (const char* line : {"INT 13 CF 1 IF 1 TICK", "INT 10 CF 0 IF 1 TICK", "INT 2F CF 1 IF 1 TICK"})
    EXPECT_TRUE(has(out, line)) << line << "\n" << out;
}

TEST(LoaderHotkey, AltShiftPeriodIsAnOrdinaryKey) {
  LoaderPc l;
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  l.pc().type("{Alt+Shift+.}");
  l.pc().wait(1);
  EXPECT_FALSE(l.dialer_shown());
}

TEST(LoaderHotkey, ASecondRegistrationIsRefusedAndChangesTheHotkey) {
  LoaderPc l;
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  const auto at = l.pc().captured_output().size();
  l.pc().run_command("FGPROBE REG 04 20");
  EXPECT_TRUE(has(l.output_since(at), "AX FFFF"));
  l.pc().type("{Alt+.}");
  l.pc().wait(1);
  EXPECT_FALSE(l.dialer_shown());
  l.pc().type("{Ctrl+D}");
  EXPECT_TRUE(l.wait_for_dialer());
  l.pc().type("{Esc}");
}

TEST(LoaderHotkey, TheDialerStartedAgainByHandRegistersAgainAndIsRefused) {
  LoaderPc l;
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  const auto at = l.pc().captured_output().size();
  EXPECT_EQ(l.pc().run_command("QVND"), 255);
  EXPECT_TRUE(has(l.output_since(at), "Loading Quorvane Resident Dialer, Hotkey is ALT ."));
  // The loader lives on, with the hotkey the dialer gave again.
  l.pc().type("{Alt+.}");
  ASSERT_TRUE(l.wait_for_dialer());
  l.pc().type("{Esc}");
  EXPECT_TRUE(l.loader_resident());
}

TEST(LoaderUnload, AnsweredYesGivesBackVectorsMemoryAndTheSwapFile) {
  LoaderPc l;
  const auto blocks_before = l.pc().memory_blocks().size();
  const auto timer_before = std::make_pair(l.pc().vector_segment(0x08), l.pc().vector_offset(0x08));
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  // A program run and ended leaves free blocks above the loader that DOS has
  // not joined yet; they are no program resident above it.
  l.pc().run_command("FGPROBE GONE");
  l.pc().type("{Alt+.}");
  ASSERT_TRUE(l.wait_for_dialer());
  l.pc().type("{F10}Y");
  EXPECT_FALSE(l.dialer_shown());
  EXPECT_FALSE(l.loader_resident());
  EXPECT_FALSE(l.drive().has_file("DLRSWAP.000"));
  EXPECT_EQ(std::make_pair(l.pc().vector_segment(0x08), l.pc().vector_offset(0x08)), timer_before);
  std::size_t used = 0;
  for (const auto& b : l.pc().memory_blocks())
    if (b.owner != 0) ++used;
  std::size_t used_before = blocks_before;  // at boot every block is in use but the free one
  EXPECT_EQ(used + 1, used_before);
  // And it can be loaded again.
  EXPECT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  EXPECT_TRUE(l.loader_resident());
}

struct RefusedCase {
  const char* name;
  const char* after_loader;
};

class LoaderUnloadRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(LoaderUnloadRefused, StaysResidentWithoutAMessage) {
  LoaderPc l;
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  ASSERT_EQ(l.pc().run_command(GetParam().after_loader), 0);
  l.pc().type("{Alt+.}");
  ASSERT_TRUE(l.wait_for_dialer());
  l.pc().type("{F10}Y");
  EXPECT_FALSE(l.dialer_shown());
  EXPECT_TRUE(l.loader_resident());
  EXPECT_TRUE(l.drive().has_file("DLRSWAP.000"));
  // The hotkey is still live.
  l.pc().type("{Alt+.}");
  EXPECT_TRUE(l.wait_for_dialer());
  l.pc().type("{Esc}");
}

INSTANTIATE_TEST_SUITE_P(Reasons, LoaderUnloadRefused,
                         ::testing::Values(RefusedCase{"AProgramResidentAbove", "FGPROBE SLOW"},
                                           RefusedCase{"AVectorTakenOver", "FGPROBE TAKE13"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The index library's fatal report in a pop-up: DOS's terminate call would
// return into the loader's dropped start-up code, so the pop-up ends by
// itself, after a key, with the screen back and its files closed.
TEST(LoaderPopup, ADamagedIndexIsReportedAndEndsOnlyThePopup) {
  LoaderPc l;
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  const std::string good_index = l.drive().read_file("BOOK/QUORV.IDX");
  l.drive().put_file("BOOK/QUORV.IDX", std::string(100, '\0'));  // shorter than its header
  const std::string before = l.pc().screen_utf8();
  for (int round = 0; round < 12; ++round) {  // more rounds than DOS has handles for a program
    l.pc().type("{Alt+.}");
    ASSERT_TRUE(l.pc().run_until([&] { return l.pc().screen_contains("Record Number 0"); }, 5)) << round << "\n"
                                                                                                << l.pc().screen_utf8();
    l.pc().type("x");
    EXPECT_EQ(l.pc().screen_utf8(), before) << round;
  }
  l.drive().put_file("BOOK/QUORV.IDX", good_index);
  l.pc().type("{Alt+.}");
  ASSERT_TRUE(l.wait_for_dialer()) << l.pc().screen_utf8();
  l.pc().type("{Esc}");
  EXPECT_TRUE(l.loader_resident());
}

TEST(LoaderPopup, PutsTheMouseDriversStateBackAfterThePopup) {
  LoaderPc l({.drivers = {.mouse = true}});
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  auto& mouse = *l.pc().machine().drivers().mouse();
  for (std::size_t i = 0; i < mouse.state().size(); ++i) mouse.state()[i] = static_cast<std::uint8_t>(0x30 + i);
  const auto before = mouse.state();
  l.pc().type("{Alt+.}");
  ASSERT_TRUE(l.wait_for_dialer());
  mouse.state().fill(0x55);  // the mouse moved while the dialer was up
  l.pc().type("{Esc}");
  EXPECT_EQ(mouse.saves(), 1);
  EXPECT_EQ(mouse.restores(), 1);
  EXPECT_EQ(mouse.state(), before);
}

// Disk faults at each step of a pop-up's exchange: the foreground's writes
// (its region, then its vector table) and the reads of the registration
// table and of the dialer's image, each failing on every retry. No dialer
// runs, the program finds itself intact, and the next pop-up, without the
// fault, works.
struct TransferFault {
  const char* name;
  qvn::vpc::dos::DiskFaults faults;
};

class LoaderTransferFaults : public ::testing::TestWithParam<TransferFault> {};

TEST_P(LoaderTransferFaults, LeaveTheForegroundIntactAndTheDialerUncalled) {
  LoaderPc l;
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM -E -X"), 0);
  const auto at = l.pc().captured_output().size();
  l.pc().type("FGPROBE BUSY 100{Enter}");
  l.pc().machine().dos().set_disk_faults(GetParam().faults);
  l.pc().type("{Alt+.}");
  l.pc().wait(1);
  EXPECT_FALSE(l.dialer_shown());
  l.pc().type("q");
  l.pc().run_until([&] { return l.pc().at_prompt(); }, 10);
  EXPECT_TRUE(has(l.output_since(at), "KEY 1071\r\nINTACT")) << l.output_since(at);
  l.pc().machine().dos().set_disk_faults({});
  l.pc().type("{Alt+.}");
  EXPECT_TRUE(l.wait_for_dialer());
  l.pc().type("{Esc}");
}

INSTANTIATE_TEST_SUITE_P(Steps, LoaderTransferFaults,
                         ::testing::Values(TransferFault{"FirstWriteOfTheRegion", {.fail_write = 1, .fail_count = 4}},
                                           TransferFault{"LaterWriteOfTheRegion", {.fail_write = 3, .fail_count = 4}},
                                           TransferFault{"DiskFullBeforeTheRegion", {.free_bytes = 0}},
                                           TransferFault{"DiskFullInsideTheRegion", {.free_bytes = 70000}},
                                           TransferFault{"ReadOfTheRegistrationTable", {.fail_read = 1, .fail_count = 4}},
                                           TransferFault{"ReadOfTheDialerImage", {.fail_read = 2, .fail_count = 4}},
                                           TransferFault{"SwapFileCannotBeOpened", {.unopenable = "DLRSWAP.000"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A read or write that fails once, on the way out or while the foreground is
// put back (each read in turn: the region's chunks, then its vector table),
// is retried: the dialer comes up and the program finds its memory and its
// vectors as they were.
TEST(LoaderFaults, ATransferThatFailsOnceIsRetriedAndTheForegroundComesBackWhole) {
  LoaderPc l;
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM -E -X"), 0);
  struct Round {
    qvn::vpc::dos::DiskFaults on_the_way_out;
    qvn::vpc::dos::DiskFaults putting_back;
  };
  std::vector<Round> rounds = {{{.fail_write = 1}, {}},
                               {{.fail_write = 3}, {}},
                               {{.fail_read = 1}, {}},
                               {{.fail_read = 2}, {}}};
  // The region of FGPROBE and its 100 KiB takes several 32 KiB chunks; the
  // read after them is the vector table's.
  for (int read = 1; read <= 8; ++read) rounds.push_back({{}, {.fail_read = read}});
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    const auto at = l.pc().captured_output().size();
    l.pc().type("FGPROBE BUSY 100{Enter}");
    l.pc().machine().dos().set_disk_faults(rounds[i].on_the_way_out);
    l.pc().type("{Alt+.}");
    ASSERT_TRUE(l.wait_for_dialer()) << i << "\n" << l.pc().screen_utf8();
    l.pc().machine().dos().set_disk_faults(rounds[i].putting_back);
    l.pc().type("{Esc}");
    l.pc().machine().dos().set_disk_faults({});
    l.pc().type("q");
    l.pc().run_until([&] { return l.pc().at_prompt(); }, 10);
    EXPECT_TRUE(has(l.output_since(at), "KEY 1071\r\nINTACT")) << i << "\n" << l.output_since(at);
  }
}

// At registration, a write that fails on every retry: the swap line, then
// the error, and no swap file left.
TEST(LoaderFaults, AWriteFailingAtRegistrationRefusesItAndDeletesTheSwapFile) {
  LoaderPc l;
  l.pc().machine().dos().set_disk_faults({.fail_write = 1, .fail_count = 4});
  EXPECT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  EXPECT_TRUE(l.pc().screen_contains("  Swapping to disk"));
  EXPECT_TRUE(l.pc().screen_contains("Cannot load QVND.000: Error building swap file")) << l.pc().screen_utf8();
  EXPECT_FALSE(l.drive().has_file("DLRSWAP.000"));
  l.pc().machine().dos().set_disk_faults({});
  EXPECT_FALSE(l.loader_resident());
}

TEST(LoaderFaults, ASwapFileThatCannotBeOpenedLeavesTheForegroundAloneAndNoDialer) {
  LoaderPc l;
  ASSERT_EQ(l.pc().run_command("QVNLOAD.COM"), 0);
  std::filesystem::permissions(l.drive().path() / "DLRSWAP.000", std::filesystem::perms::owner_read);
  const auto at = l.pc().captured_output().size();
  l.pc().type("FGPROBE BUSY{Enter}");
  l.pc().type("{Alt+.}");
  l.pc().wait(1);
  EXPECT_FALSE(l.dialer_shown());
  l.pc().type("q");
  l.pc().run_until([&] { return l.pc().at_prompt(); }, 10);
  EXPECT_TRUE(has(l.output_since(at), "INTACT")) << l.output_since(at);
  EXPECT_TRUE(has(l.output_since(at), "KEY 1071"));
  EXPECT_TRUE(l.loader_resident());
}

}  // namespace
