// The call log's lines on the host: the 12-hour time, the two-digit year, the
// columns of an entry that is too long, and entries appended to a file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "modem/call_log.h"
#include "tests/modem/fake_pc/fake_pc.h"

namespace qvn::test {
namespace {

TEST(CallLog, DateAndTimeTextsUseATwelveHourClockAndTwoYearDigits) {
  struct Case {
    int year, month, day, hour, minute;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {1993, 3, 7, 0, 7, "3/7/93", "12:07 AM"},     {1993, 3, 7, 12, 0, "3/7/93", "12:00 PM"},
      {1993, 3, 7, 23, 45, "3/7/93", "11:45 PM"},   {2005, 12, 31, 1, 5, "12/31/05", "1:05 AM"},
      {2026, 10, 2, 12, 59, "10/2/26", "12:59 PM"}, {2000, 1, 1, 11, 9, "1/1/00", "11:09 AM"},
  };
  for (const auto& c : cases) {
    auto& pc = fake_pc();
    pc.year = c.year, pc.month = c.month, pc.day = c.day, pc.hour = c.hour, pc.minute = c.minute;
    EXPECT_STREQ(log_date_text(), c.date);
    EXPECT_STREQ(log_time_text(), c.time);
  }
}

TEST(CallLog, AnEntryIsEightyCharactersWithEveryTextCutWithinItsColumn) {
  const std::string fits = format_log_entry("3/7/93", "12:07 AM", "5551234", "Alice Anderson");
  EXPECT_EQ(fits, "3/7/93   - 12:07 AM - 5551234                - Alice Anderson                  \n");
  const std::string cut = format_log_entry("12/31/05", "12:59 PM", "9,1  212        5551234,,123",
                                           "A company name much longer than thirty-two");
  EXPECT_EQ(cut, "12/31/05 - 12:59 PM - 9,1  212        555123 - A company name much longer than \n");
  EXPECT_EQ(cut.size(), 80u);
}

std::string read_all(const std::filesystem::path& path) {
  std::stringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

TEST(CallLog, EachCallAppendsOneLineOfEightyToTheOpenFile) {
  char pattern[] = "/tmp/qvn-call-log-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  const auto path = dir / "QUORV.LOG";
  std::ofstream(path) << "earlier\n";
  const int log_file = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GT(log_file, 0);
  auto& pc = fake_pc();
  pc.year = 1993, pc.month = 3, pc.day = 7, pc.hour = 0, pc.minute = 7;
  log_call(log_file, "5551234", "Alice Anderson");
  log_call(log_file, "5551234", "Manual Entry");
  ::close(log_file);
  const std::string head = "3/7/93   - 12:07 AM - 5551234                - ";
  EXPECT_EQ(read_all(path),
            "earlier\n" + head + "Alice Anderson                  \n" + head + "Manual Entry                    \n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qvn::test
