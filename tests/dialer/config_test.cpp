// The settings the dialer takes from QUORV.CFG, built for the host.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "dialer/config.h"

// What the modem code owns and the configuration fills.
ComPort com_port;
char dial_command[DIAL_COMMAND_MAX + 1];
char init_command[INIT_COMMAND_MAX + 1];

namespace {

// Loads the configuration from a file holding exactly `bytes`.
class ConfigFile {
 public:
  explicit ConfigFile(const std::string& bytes) {
    path_ = std::filesystem::temp_directory_path() /
            ("qvnd-config-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::ofstream(path_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    int fd = ::open(path_.c_str(), O_RDONLY);
    load_config(fd, &record_);
    ::close(fd);
  }
  ~ConfigFile() { std::filesystem::remove(path_); }
  const ConfigRecord& record() const { return record_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
  ConfigRecord record_{};
};

std::string record_bytes(void (*change)(ConfigRecord&)) {
  ConfigRecord r = config_default;
  change(r);
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

TEST(Config, AnEmptyFileGivesTheDefaultSettings) {
  ConfigFile file("");
  EXPECT_STREQ(dial_command, "ATDT~");
  EXPECT_STREQ(init_command, "ATE0Q0M1X4V1\r~");
  EXPECT_TRUE(name_order);
  EXPECT_FALSE(log_wanted);
  for (int i = 0; i < CONFIG_DIAL_STRINGS; ++i) {
    EXPECT_STREQ(predial_strings[i], "");
    EXPECT_STREQ(postdial_strings[i], "");
  }
  ASSERT_TRUE(select_port(&file.record()));
  EXPECT_EQ(port_number, 1);
  EXPECT_EQ(com_port.io_base, 0x3F8);
  EXPECT_EQ(com_port.vector, 0x0C);
  EXPECT_EQ(com_port.enable_mask, 0xFFEF);
}

TEST(Config, OnlyAnUpperCaseLetterSwitchesTheOrderOrTheLog) {
  struct Case {
    char order, log;
    bool name_order, log_wanted;
  };
  for (Case c : {Case{'C', 'N', false, false}, Case{'c', 'n', true, true}, Case{'N', '\0', true, true}}) {
    std::string bytes = record_bytes([](ConfigRecord&) {});
    bytes[80] = c.order;
    bytes[244] = c.log;
    ConfigFile file(bytes);
    EXPECT_EQ(name_order, c.name_order) << c.order;
    EXPECT_EQ(log_wanted, c.log_wanted) << static_cast<int>(c.log);
  }
}

TEST(Config, DerivedTextsAreTrimmedAndStayWithinTheirLengths) {
  ConfigFile trimmed(record_bytes([](ConfigRecord& r) { std::strcpy(r.init, "ATZ   "); }));
  EXPECT_STREQ(init_command, "ATZ\r~");

  // Fields that fill their whole width without a NUL.
  ConfigFile full(record_bytes([](ConfigRecord& r) {
    std::memset(r.init, 'I', sizeof r.init);
    std::memset(r.prefix, 'P', sizeof r.prefix);
    std::memset(r.predial[0], 'A', sizeof r.predial[0]);
    std::memset(r.postdial[7], 'Z', sizeof r.postdial[7]);
  }));
  EXPECT_EQ(std::string(init_command), std::string(24, 'I') + "\r~");
  EXPECT_EQ(std::string(dial_command), "PPPP~");
  EXPECT_EQ(std::string(predial_strings[0]), std::string(24, 'A'));
  EXPECT_EQ(std::string(postdial_strings[7]), std::string(24, 'Z'));
}

TEST(Config, APreDialTextOf24CharactersIsTakenWhole) {
  ConfigFile file(record_bytes([](ConfigRecord& r) { std::strcpy(r.predial[2], "123456789012345678901234"); }));
  EXPECT_STREQ(predial_strings[2], "123456789012345678901234");
}

TEST(Config, TheFilesBytesStandOverTheDefaultOnlyAsFarAsItGoes) {
  // 77 bytes: the port, the codes, the init string and two bytes of the prefix.
  std::string bytes = record_bytes([](ConfigRecord& r) {
    std::strcpy(r.init, "ATX");
    std::strcpy(r.prefix, "XYZW");
    r.order[0] = 'C';
  });
  ConfigFile file(bytes.substr(0, 77));
  EXPECT_STREQ(init_command, "ATX\r~");
  EXPECT_STREQ(dial_command, "XYDT~");  // "XY" from the file, "DT" from the default
  EXPECT_TRUE(name_order);
}

TEST(Config, ThePortNumberSelectsItsRowOrNone) {
  struct Case {
    const char* text;
    bool selected;
    std::uint16_t base;
    std::uint8_t vector;
  };
  for (Case c : {Case{"2", true, 0x2F8, 0x0B}, Case{"3", true, 0x3E8, 0x0C}, Case{"4", true, 0x2E8, 0x0B},
                 Case{" 1", true, 0x3F8, 0x0C}, Case{"0", false, 0, 0}, Case{"5", false, 0, 0}, Case{"-1", false, 0, 0},
                 Case{"x", false, 0, 0}, Case{"12", false, 0, 0}}) {
    ConfigRecord r = config_default;
    std::memset(r.port, 0, sizeof r.port);
    std::memcpy(r.port, c.text, std::min<std::size_t>(std::strlen(c.text), sizeof r.port));
    EXPECT_EQ(select_port(&r), c.selected) << c.text;
    EXPECT_EQ(com_port.io_base, c.base) << c.text;
    EXPECT_EQ(com_port.vector, c.vector) << c.text;
  }
}

TEST(Config, TrimRightRemovesTrailingWhiteSpaceOnly) {
  char a[] = "  ATZ \t\r\n\v\f ";
  EXPECT_STREQ(trim_right(a), "  ATZ");
  char b[] = " \t ";
  EXPECT_STREQ(trim_right(b), "");
  char c[] = "";
  EXPECT_STREQ(trim_right(c), "");
}

}  // namespace
