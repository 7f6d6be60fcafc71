// The DOS build of the index library, run in DOSBox, does what the host
// build does: the same output, a byte-identical file, and the same fatal
// report and exit status; and it reads and changes a file that the host
// built in bulk as it does its own.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "btree/check.h"
#include "btree/index_bulk.h"
#include "scenario.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string without_cr(std::string s) {
  std::erase(s, '\r');
  return s;
}

// 2,000 entries in key order, every fourth key twice, of 11 to 60 bytes.
void bulk_build(const fs::path& path) {
  IndexBulk bulk;
  index_bulk_begin(&bulk, path.c_str(), 1);
  for (int i = 0; i < 2000; i++) {
    int n = i - i % 4 / 3;
    std::string key = "K" + std::to_string(100000 + n) + std::string(static_cast<size_t>(n % 50), '.');
    IndexEntry e;
    index_make_entry(&e, key.c_str(), i * 536);
    ASSERT_EQ(index_bulk_add(&bulk, &e), 1) << key;
  }
  index_bulk_finish(&bulk);
}

TEST(DosIndex, TheDosBuildWritesTheSameFileAndOutputAsTheHostBuild) {
  if (std::system("command -v dosbox >/dev/null 2>&1") != 0) GTEST_SKIP() << "no dosbox";
  fs::path dir = fs::temp_directory_path() / ("qvn-idxtest-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::path(QVN_DOS_DIR) / "IDXTEST.COM", dir / "IDXTEST.COM");
  fs::path host_bulk = dir / "host_bulk.idx";
  ASSERT_NO_FATAL_FAILURE(bulk_build(host_bulk));
  ASSERT_EQ(index_check(host_bulk.c_str(), 1, nullptr, nullptr, nullptr), 0);
  fs::copy_file(host_bulk, dir / "BULK.IDX");
  std::string command = std::string(QVN_DOSBOX_RUN) + " --timeout 100 '" + dir.string() +
                        "' 'IDXTEST > IDXTEST.OUT' 'IDXTEST MISSING > FATAL.OUT'"
                        " 'IF ERRORLEVEL 1 ECHO ONE > STATUS.OUT' 'IDXTEST BULK > BULK.OUT' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);

  fs::path host_index = dir / "host.idx";
  testing::internal::CaptureStdout();
  run_scenario(host_index.c_str());
  std::string host_out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(without_cr(slurp(dir / "IDXTEST.OUT")), host_out);
  ASSERT_TRUE(fs::exists(dir / "TEST.IDX"));
  EXPECT_TRUE(slurp(dir / "TEST.IDX") == slurp(host_index)) << "the two builds wrote different files";
  EXPECT_EQ(index_check((dir / "TEST.IDX").c_str(), 1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(without_cr(slurp(dir / "FATAL.OUT")), "\n  ERROR - CANNOT OPEN/CLOSE FILE - Record Number 0\n");
  EXPECT_EQ(without_cr(slurp(dir / "STATUS.OUT")), "ONE\n");

  testing::internal::CaptureStdout();
  change_scenario(host_bulk.c_str());
  std::string host_bulk_out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(without_cr(slurp(dir / "BULK.OUT")), host_bulk_out);
  // All 2,000 read; 500 deleted (an equal key's twin comes round again after
  // each delete) and 300 inserted.
  EXPECT_NE(host_bulk_out.find("forward 2000 "), std::string::npos) << host_bulk_out;
  EXPECT_NE(host_bulk_out.find("forward 1800 "), std::string::npos) << host_bulk_out;
  EXPECT_TRUE(slurp(dir / "BULK.IDX") == slurp(host_bulk)) << "the two builds changed the bulk file differently";
  EXPECT_EQ(index_check((dir / "BULK.IDX").c_str(), 1, nullptr, nullptr, nullptr), 0);
  fs::remove_all(dir);
}

}  // namespace
