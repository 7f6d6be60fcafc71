// The DOS build of the index library, run in DOSBox, does what the host
// build does: the same output, a byte-identical file, and the same fatal
// report and exit status.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "btree/check.h"
#include "scenario.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string without_cr(std::string s)
{
    std::erase(s, '\r');
    return s;
}

TEST(DosIndex, TheDosBuildWritesTheSameFileAndOutputAsTheHostBuild)
{
    if (std::system("command -v dosbox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no dosbox";
    fs::path dir = fs::temp_directory_path() / ("qvn-idxtest-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(QVN_DOS_DIR) / "IDXTEST.COM", dir / "IDXTEST.COM");
    std::string command = std::string(QVN_DOSBOX_RUN) + " --timeout 100 '" + dir.string() +
                          "' 'IDXTEST > IDXTEST.OUT' 'IDXTEST MISSING > FATAL.OUT'"
                          " 'IF ERRORLEVEL 1 ECHO ONE > STATUS.OUT' >/dev/null 2>&1";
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
    fs::remove_all(dir);
}

}  // namespace
