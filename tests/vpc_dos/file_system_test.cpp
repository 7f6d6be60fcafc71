#include "vpc/dos/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "fake_host.h"

namespace qvn::vpc::dos {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }

class FileSystemTest : public ::testing::Test {
 protected:
  FileSystemTest() : root(testing::scratch("fs")), outside(testing::scratch("fs_outside")), files({{'C', root}}) {
    fs::create_directories(root / "Data" / "sub");
    touch(root / "Data" / "quorv.cfg");
    touch(root / "readme.txt");
    touch(root / "a long name.txt");
    touch(root / "toolongname.txt");
    touch(outside / "secret.txt");
    fs::create_symlink(outside / "secret.txt", root / "link.txt");
    fs::create_directory_symlink(outside, root / "out");
  }
  ~FileSystemTest() override {
    fs::remove_all(root);
    fs::remove_all(outside);
  }
  fs::path root, outside;
  FileSystem files;
};

TEST_F(FileSystemTest, NamesMatchCaseInsensitively) {
  for (const char* name : {"C:\\DATA\\QUORV.CFG", "c:\\data\\quorv.cfg", "\\Data\\Quorv.Cfg", "DATA/QUORV.CFG"}) {
    auto r = files.resolve(name);
    ASSERT_TRUE(r.ok()) << name;
    ASSERT_TRUE(r.value.existing) << name;
    EXPECT_EQ(*r.value.existing, root / "Data" / "quorv.cfg") << name;
    EXPECT_EQ(r.value.path.text(), "C:\\DATA\\QUORV.CFG");
  }
}

TEST_F(FileSystemTest, LongHostNamesHaveStableAliases) {
  touch(root / "contacts list.csv");
  touch(root / "Contacts-2.csv");
  touch(root / ".hidden");
  touch(root / "CONTAC~1.TXT");  // a real 8.3 name is never given as an alias
  touch(root / "contact sheet.txt");
  auto names = [&] {
    std::vector<std::string> dos;
    for (const auto& e : files.list(root)) dos.push_back(e.dos_name);
    return dos;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"ALONGN~1.TXT", "CONTAC~1.CSV", "CONTAC~1.TXT", "CONTAC~2.CSV",
                                               "CONTAC~2.TXT", "DATA", "README.TXT", "TOOLON~1.TXT"}));
  // A new long name takes the next number and the others keep theirs.
  touch(root / "Contacts 0.csv");
  const auto later = names();
  EXPECT_NE(std::find(later.begin(), later.end(), "CONTAC~3.CSV"), later.end());
  auto r = files.resolve("contac~2.csv");
  ASSERT_TRUE(r.ok() && r.value.existing);
  EXPECT_EQ(*r.value.existing, root / "contacts list.csv");
  // A long guest name is cut to 8.3 as DOS does and does not find the long host file.
  r = files.resolve("TOOLONGNAME.TXT");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value.existing);
}

TEST_F(FileSystemTest, NoPathLeadsOutOfTheDrive) {
  struct Case {
    const char* path;
    DosError error;  // kNone: resolves, but finds nothing outside
  };
  const Case cases[] = {
      {"..\\secret.txt", DosError::kPathNotFound},
      {"\\DATA\\..\\..\\secret.txt", DosError::kPathNotFound},
      {"LINK.TXT", DosError::kNone},
      {"OUT\\SECRET.TXT", DosError::kPathNotFound},
  };
  for (const Case& c : cases) {
    auto r = files.resolve(c.path);
    EXPECT_EQ(r.error, c.error) << c.path;
    if (r.ok()) EXPECT_FALSE(r.value.existing) << c.path;
  }
  // An absolute host path is a path on the drive, not on the host.
  const std::string host_path = (outside / "secret.txt").string();
  auto r = files.resolve(host_path);
  EXPECT_TRUE(!r.ok() || !r.value.existing);
}

TEST_F(FileSystemTest, DotDotWithinTheDriveWorks) {
  ASSERT_TRUE(files.change_directory("DATA\\SUB").ok());
  auto r = files.resolve("..\\QUORV.CFG");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value.existing);
  EXPECT_EQ(files.current_directory(2).value, "DATA\\SUB");
}

TEST_F(FileSystemTest, MissingDrivesAndFolders) {
  EXPECT_EQ(files.resolve("D:\\X").error, DosError::kInvalidDrive);
  EXPECT_EQ(files.resolve("C:\\NOPE\\X").error, DosError::kPathNotFound);
  EXPECT_EQ(files.change_directory("README.TXT").error, DosError::kPathNotFound);
  EXPECT_EQ(files.set_current_drive(3).error, DosError::kInvalidDrive);
}

TEST_F(FileSystemTest, ReadOnlyIsTheHostWritePermission) {
  ASSERT_TRUE(files.set_attributes("README.TXT", attr::kReadOnly).ok());
  EXPECT_EQ(fs::status(root / "readme.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(files.get_attributes("README.TXT").value & attr::kReadOnly, attr::kReadOnly);
  EXPECT_EQ(files.remove("README.TXT").error, DosError::kAccessDenied);
  ASSERT_TRUE(files.set_attributes("README.TXT", 0).ok());
  EXPECT_TRUE(files.remove("README.TXT").ok());
}

TEST(FcbNames, WildcardsMatchAsInDos) {
  EXPECT_TRUE(fcb_match(fcb_form("*.*"), fcb_form("README.TXT")));
  EXPECT_TRUE(fcb_match(fcb_form("QUORV.*"), fcb_form("QUORV.IDX")));
  EXPECT_TRUE(fcb_match(fcb_form("Q?ORV.CDX"), fcb_form("QUORV.CDX")));
  EXPECT_FALSE(fcb_match(fcb_form("*.IDX"), fcb_form("QUORV.CDX")));
  EXPECT_TRUE(fcb_match(fcb_form("*"), fcb_form("README")));
  EXPECT_FALSE(fcb_match(fcb_form("*"), fcb_form("README.TXT")));
}

}  // namespace
}  // namespace qvn::vpc::dos
