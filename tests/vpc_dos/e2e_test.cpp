// The DOS kernel and its shell in the whole virtual PC: real programs run
// from the prompt, as a user would run them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "vpc/testing/guest_programs.h"
#include "vpc/testing/virtual_pc.h"

namespace qvn::vpc::dos {
namespace {

using vpc::testing::TempDrive;
using vpc::testing::VirtualPc;
using vpc::testing::VirtualPcOptions;

// An MZ program whose data segment comes from a relocation: it prints
// "EXE OK" with function 09h and ends with return code 9.
std::string exe_ok() {
  std::string f(32, '\0');
  auto put = [&](std::size_t at, int w) {
    f[at] = static_cast<char>(w & 0xFF);
    f[at + 1] = static_cast<char>(w >> 8);
  };
  const std::string& image = vpc::testing::kExeOkImage;
  f[0] = 'M', f[1] = 'Z';
  put(0x02, static_cast<int>(32 + image.size()));
  put(0x04, 1);
  put(0x06, 1);
  put(0x08, 2);
  put(0x0A, 0x10);
  put(0x0C, 0xFFFF);
  put(0x0E, 0x0002);
  put(0x10, 0x0100);
  put(0x14, 0x0000);
  put(0x16, 0x0000);
  put(0x18, 0x1C);
  put(0x1C, static_cast<int>(vpc::testing::kExeOkRelocation));
  put(0x1E, 0x0000);
  return f + image;
}

VirtualPcOptions on(const TempDrive& c) {
  VirtualPcOptions o;
  o.drives = {{'C', c.path()}};
  return o;
}

TEST(DosEndToEnd, ProgramsRunByNameAndPathWithTheirReturnCodes) {
  TempDrive c;
  c.put_file("RET42.COM", vpc::testing::kReturn42Com);
  c.put_file("BIN/EXEOK.EXE", exe_ok());
  VirtualPc pc(on(c));
  EXPECT_EQ(pc.run_command("RET42"), 42);
  EXPECT_EQ(pc.run_command("ret42.com"), 42);
  EXPECT_EQ(pc.run_command("C:\\BIN\\EXEOK"), 9);
  EXPECT_TRUE(pc.screen_contains("EXE OK"));
  pc.run_command("SET PATH=C:\\BIN");
  EXPECT_EQ(pc.run_command("EXEOK"), 9);
  pc.run_command("NOSUCH");
  EXPECT_TRUE(pc.screen_contains("Bad command or file name"));
  EXPECT_TRUE(pc.screen_contains("C:\\>"));
}

TEST(DosEndToEnd, ShellCommandsShowWhatTheyShould) {
  TempDrive c;
  c.put_file("DATA/NOTES.TXT", "some notes\r\n");
  VirtualPcOptions o = on(c);
  o.environment = {{"QVNK", "C:\\DATA"}};
  VirtualPc pc(o);
  pc.run_command("VER");
  EXPECT_TRUE(pc.screen_contains("DOS Version 5.00"));
  pc.run_command("CD DATA");
  EXPECT_TRUE(pc.screen_contains("C:\\DATA>"));
  pc.run_command("DIR");
  EXPECT_TRUE(pc.screen_contains("NOTES    TXT"));
  pc.run_command("TYPE NOTES.TXT");
  EXPECT_TRUE(pc.screen_contains("some notes"));
  pc.run_command("CLS");
  EXPECT_FALSE(pc.screen_contains("some notes"));
  pc.run_command("SET");
  EXPECT_TRUE(pc.screen_contains("QVNK=C:\\DATA"));
  pc.run_command("MEM");
  EXPECT_TRUE(pc.screen_contains("COMMAND"));
  EXPECT_TRUE(pc.screen_contains("Largest free block"));
}

TEST(DosEndToEnd, AFileThatIsNotAProgramIsRefusedAndTheMachineGoesOn) {
  TempDrive c;
  c.put_file("README.TXT", "hello there\r\n");
  // A data file full of control bytes, as an index or a settings record is.
  c.put_file("QUORV.CFG", std::string("\x00\xFF\x0F\x0B\x00\x8E\xFF\xFF", 8));
  c.put_file("RET42.COM", vpc::testing::kReturn42Com);
  c.put_file("RET42.000", vpc::testing::kReturn42Com);
  VirtualPc pc(on(c));
  for (const char* name : {"README.TXT", "QUORV.CFG", "RET42.000"}) {
    pc.run_command("CLS");
    pc.run_command(name);
    EXPECT_TRUE(pc.screen_contains("Bad command or file name")) << name;
  }
  EXPECT_FALSE(pc.stopped());
  EXPECT_EQ(pc.run_command("RET42"), 42);
}

TEST(DosEndToEnd, DirShowsItsTotalsWhole) {
  TempDrive c;
  c.put_file("NOTES.TXT", "some notes\r\n");
  VirtualPc pc(on(c));
  pc.run_command("DIR");
  EXPECT_TRUE(pc.screen_contains("1 file(s)"));
  EXPECT_TRUE(pc.screen_contains("536,870,912 bytes free"));
}

TEST(DosEndToEnd, CtrlCAtThePromptCancelsTheLine) {
  TempDrive c;
  VirtualPc pc(on(c));
  pc.type("VER{Ctrl+C}");
  EXPECT_TRUE(pc.screen_contains("C:\\>VER^C"));
  pc.run_command("ECHO next");
  EXPECT_TRUE(pc.screen_contains("C:\\>ECHO next"));
  EXPECT_FALSE(pc.screen_contains("DOS Version"));
}

TEST(DosEndToEnd, StartupCommandsRunBeforeThePromptAndExitStopsTheMachine) {
  TempDrive c;
  c.put_file("RET42.COM", vpc::testing::kReturn42Com);
  VirtualPcOptions o = on(c);
  o.startup_commands = {"ECHO started", "RET42"};
  VirtualPc pc(o);
  EXPECT_TRUE(pc.screen_contains("started"));
  EXPECT_EQ(pc.last_return_code(), 42);
  pc.run_command("EXIT");
  EXPECT_TRUE(pc.stopped());
  EXPECT_EQ(pc.exit_code(), 42);
}

TEST(DosEndToEnd, ResidentProgramHookingIdleIsCalledWhileTheShellWaits) {
  TempDrive c;
  c.put_file("HOOK28.COM", vpc::testing::kIdleCounterCom);
  VirtualPc pc(on(c));
  EXPECT_EQ(pc.run_command("HOOK28"), 0);
  std::uint16_t psp = 0;
  for (const auto& b : pc.memory_blocks())
    if (b.owner_name == "HOOK28" && b.segment == b.owner) {
      psp = b.owner;
      EXPECT_EQ(b.paragraphs, 0x20);
    }
  ASSERT_NE(psp, 0) << "the resident program's block is gone";
  const auto count = [&] { return pc.memory().read16(linear(psp, vpc::testing::kIdleCountOffset)); };
  // The shell waits for each key of the command line, calling INT 28h meanwhile;
  // the hook chains, so the shell goes on working.
  const std::uint16_t before = count();
  pc.run_command("VER");
  EXPECT_GT(count(), before);
  EXPECT_TRUE(pc.screen_contains("DOS Version"));
}

TEST(DosEndToEnd, ShellLineInputTakesItsKeysThroughAResidentKeyboardHook) {
  TempDrive c;
  c.put_file("KEYHOOK.COM", vpc::testing::kKeyRewriterCom);
  VirtualPc pc(on(c));
  EXPECT_EQ(pc.run_command("KEYHOOK"), 0);
  pc.run_command("qER");
  EXPECT_TRUE(pc.screen_contains("DOS Version 5.00"));
}

TEST(DosEndToEnd, MultiplexProbeWithoutResidentLoaderSeesAlUnchanged) {
  TempDrive c;
  c.put_file("PROBE.COM", vpc::testing::kProbeMultiplexCom);
  VirtualPc pc(on(c));
  EXPECT_EQ(pc.run_command("PROBE"), 0);
}

TEST(DosEndToEnd, DivideByZeroEndsTheProgramWithAMessageAndTheShellGoesOn) {
  TempDrive c;
  c.put_file("DIV0.COM", vpc::testing::kDivideByZeroCom);
  c.put_file("RET42.COM", vpc::testing::kReturn42Com);
  VirtualPc pc(on(c));
  EXPECT_EQ(pc.run_command("DIV0"), 255);
  EXPECT_TRUE(pc.screen_contains("Divide overflow"));
  EXPECT_EQ(pc.run_command("RET42"), 42);
}

// RTTEST.COM and rttest.expected are the same program and file that DOSBox
// is held to: every output line ends with CR LF and, with those made LF,
// the output equals the expected file.
TEST(DosEndToEnd, RuntimeChecksGiveTheSameOutputAsUnderDosbox) {
  const auto program = vpc::testing::dos_program("RTTEST.COM");
  const std::filesystem::path expected_file = QVN_RTTEST_EXPECTED;
  if (!std::filesystem::exists(program) || !std::filesystem::exists(expected_file))
    GTEST_SKIP() << "RTTEST.COM or its expected output is not built here";
  std::ifstream in(expected_file, std::ios::binary);
  const std::string expected((std::istreambuf_iterator<char>(in)), {});
  TempDrive c;
  c.put_dos_program("RTTEST.COM");
  c.put_dos_program("RTCHILD.COM");
  VirtualPcOptions o = on(c);
  o.environment = {{"RTVAR", "hello world"}};
  VirtualPc pc(o);
  pc.run_command("RTTEST alpha  beta > RTTEST.OUT", 300);
  const std::string output = c.read_file("RTTEST.OUT");
  std::string as_lf;
  bool crlf = true;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\n' && (i == 0 || output[i - 1] != '\r')) crlf = false;
    if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
    as_lf.push_back(output[i]);
  }
  EXPECT_TRUE(crlf) << "a line does not end with CR LF";
  EXPECT_EQ(as_lf, expected);
}

}  // namespace
}  // namespace qvn::vpc::dos
