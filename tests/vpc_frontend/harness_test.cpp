// The test harness itself, on the booted machine.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "vpc/testing/guest_programs.h"
#include "vpc/testing/virtual_pc.h"

namespace qvn::vpc::testing {
namespace {

class Harness : public ::testing::Test {
 protected:
  Harness() {
    drive.put_file("RET42.COM", kReturn42Com);
    drive.put_file("ECHOKEYS.COM", kEchoKeysCom);
    drive.put_file("SPIN.COM", kSpinCom);
    drive.put_file("SENDAT.COM", kSendAtCom);
  }
  VirtualPcOptions options() const {
    VirtualPcOptions o;
    o.drives = {{'C', drive.path()}};
    return o;
  }
  TempDrive drive;
};

TEST_F(Harness, BootsToThePromptAndRunsACommandToItsReturnCode) {
  VirtualPc pc(options());
  EXPECT_TRUE(pc.at_prompt());
  EXPECT_EQ(pc.run_command("RET42"), 42);
  EXPECT_EQ(pc.last_return_code(), 42);
  EXPECT_TRUE(pc.at_prompt());
  EXPECT_TRUE(pc.screen_contains("RET42"));
  EXPECT_FALSE(pc.memory_blocks().empty());
}

TEST_F(Harness, TypedKeysReachTheProgramAndTheScreenShowsThem) {
  VirtualPc pc(options());
  EXPECT_TRUE(pc.type("ECHOKEYS{Enter}"));
  EXPECT_TRUE(pc.type("Hi!{dump}"));
  const auto row = pc.find_row("Hi!");
  ASSERT_TRUE(row.has_value()) << pc.screen_utf8();
  const int column = static_cast<int>(pc.row_text(*row).find("Hi!"));
  EXPECT_EQ(pc.cell(column, *row), 'H');
  EXPECT_EQ(pc.cell(column + 2, *row), '!');
  EXPECT_EQ(pc.attr(column, *row), 0x07);
  EXPECT_EQ(pc.cursor_row(), *row);
  EXPECT_EQ(pc.cursor_column(), column + 3);
  ASSERT_EQ(pc.dumps().size(), 1u);
  EXPECT_NE(pc.dumps()[0].find("Hi!"), std::string::npos);
  EXPECT_NE(pc.captured_output().find("Hi!"), std::string::npos);

  EXPECT_TRUE(pc.type("{Esc}"));
  EXPECT_TRUE(pc.at_prompt());
  EXPECT_EQ(pc.last_return_code(), 7);
}

TEST_F(Harness, ACommandThatNeverComesBackFailsTheTestAndShowsTheScreen) {
  VirtualPc pc(options());
  int code = 0;
  EXPECT_NONFATAL_FAILURE(code = pc.run_command("SPIN", 2), "did not come back to the prompt");
  EXPECT_EQ(code, -1);
}

TEST_F(Harness, AMalformedScriptFailsTheTestAndTypesNothing) {
  VirtualPc pc(options());
  EXPECT_NONFATAL_FAILURE(pc.type("abc{Nope}"), "unknown key {Nope}");
  EXPECT_FALSE(pc.screen_contains("abc"));
}

TEST_F(Harness, TempDriveHoldsFilesAndTheBuiltDosPrograms) {
  EXPECT_EQ(drive.read_file("RET42.COM"), kReturn42Com);
  drive.put_file("SUB/A.TXT", "x");
  EXPECT_TRUE(drive.has_file("SUB/A.TXT"));
  EXPECT_TRUE(std::filesystem::is_directory(dos_program_dir()));
}

TEST_F(Harness, EachPortTakesALineAndTheSerialLogShowsBothDirections) {
  VirtualPcOptions o = options();
  o.com = {"none", "sim:then=silent", "none", "none"};
  {
    VirtualPc pc(o);
    EXPECT_EQ(pc.serial_line(1), nullptr);
    ASSERT_NE(pc.serial_line(2), nullptr);
    pc.type("SENDAT{Enter}");
    EXPECT_TRUE(pc.settle(30));
    EXPECT_EQ(pc.serial_sent(1), "") << "SENDAT talks to 3F8h, where there is no UART now";
    EXPECT_TRUE(pc.serial_log().empty());
  }
  o.com = {"sim", "none", "none", "none"};
  VirtualPc pc(o);
  pc.type("SENDAT{Enter}");
  EXPECT_TRUE(pc.settle(30));
  EXPECT_EQ(pc.serial_sent(1), "AT\r");
  EXPECT_EQ(pc.serial_received(1), "AT\r\r\nOK\r\n");
  EXPECT_NE(pc.serial_log_text().find(" COM1 out 41 A\n"), std::string::npos) << pc.serial_log_text();
  EXPECT_EQ(pc.serial_line(1)->status(), "on hook");
}

}  // namespace
}  // namespace qvn::vpc::testing
