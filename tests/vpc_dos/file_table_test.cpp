#include "vpc/dos/file_table.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>

#include "fake_host.h"

namespace qvn::vpc::dos {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kParent = 0x1000;
constexpr std::uint16_t kChild = 0x2000;

class FileTableTest : public ::testing::Test {
 protected:
  FileTableTest() : root(testing::scratch("ft")), files({{'C', root}}), devices(host), table(memory, files, devices) {
    std::ofstream(root / "data.bin") << "0123456789";
    table.setup_first(kParent);
  }
  ~FileTableTest() override {
    fs::permissions(root / "data.bin", fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(root);
  }
  std::string read_all(std::uint16_t psp, std::uint16_t h) {
    std::string out(64, '\0');
    auto n = table.read(*table.entry(psp, h), std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
    out.resize(n.value);
    return out;
  }
  fs::path root;
  GuestMemory memory;
  FileSystem files;
  testing::FakeHost host;
  Devices devices;
  FileTable table;
};

TEST_F(FileTableTest, FirstProgramHasTheConsoleOnHandlesZeroToTwo) {
  for (std::uint16_t h = 0; h < 3; ++h) {
    ASSERT_NE(table.entry(kParent, h), nullptr);
    EXPECT_EQ(table.entry(kParent, h)->device, &devices.console());
    EXPECT_EQ(table.device_info(*table.entry(kParent, h)) & 0x80, 0x80);
  }
  EXPECT_EQ(table.entry(kParent, 5), nullptr);
}

TEST_F(FileTableTest, CreateWriteSeekAndReadBack) {
  auto h = table.create(kParent, "NEW.TXT", 0, false);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h.value, 5);  // the first handle after the five standard ones
  const std::string text = "hello";
  OpenFile& f = *table.entry(kParent, h.value);
  EXPECT_EQ(table.write(f, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())).value, 5);
  EXPECT_EQ(table.seek(f, 2, -2).value, 3u);
  EXPECT_EQ(read_all(kParent, h.value), "lo");
  EXPECT_EQ(table.seek(f, 0, 1).value, 1u);
  EXPECT_EQ(table.write(f, {}).value, 0);  // a zero-byte write cuts the file here
  EXPECT_TRUE(table.close(kParent, h.value).ok());
  EXPECT_EQ(fs::file_size(root / "NEW.TXT"), 1u);
  EXPECT_EQ(table.close(kParent, h.value).error, DosError::kInvalidHandle);
}

TEST_F(FileTableTest, OpenErrors) {
  EXPECT_EQ(table.open(kParent, "MISSING.TXT", access::kRead).error, DosError::kFileNotFound);
  EXPECT_EQ(table.open(kParent, "NODIR\\DATA.BIN", access::kRead).error, DosError::kPathNotFound);
  EXPECT_EQ(table.open(kParent, "DATA.BIN", 3).error, DosError::kInvalidAccess);
  EXPECT_EQ(table.open(kParent, "E:\\DATA.BIN", access::kRead).error, DosError::kInvalidDrive);
}

TEST_F(FileTableTest, ReadOnlyFileCannotBeOpenedForWritingOrCreatedOver) {
  ASSERT_TRUE(files.set_attributes("DATA.BIN", attr::kReadOnly).ok());
  EXPECT_TRUE(table.open(kParent, "DATA.BIN", access::kRead).ok());
  EXPECT_EQ(table.open(kParent, "DATA.BIN", access::kWrite).error, DosError::kAccessDenied);
  EXPECT_EQ(table.open(kParent, "DATA.BIN", access::kReadWrite).error, DosError::kAccessDenied);
  EXPECT_EQ(table.create(kParent, "DATA.BIN", 0, false).error, DosError::kAccessDenied);
}

TEST_F(FileTableTest, HandleOpenedForReadingRefusesWrites) {
  auto h = table.open(kParent, "data.bin", access::kRead);
  ASSERT_TRUE(h.ok());
  const std::uint8_t b = 'x';
  EXPECT_EQ(table.write(*table.entry(kParent, h.value), std::span(&b, 1)).error, DosError::kAccessDenied);
}

TEST_F(FileTableTest, ChildInheritsHandlesSharingThePosition) {
  auto h = table.open(kParent, "DATA.BIN", access::kRead);
  auto hidden = table.open(kParent, "DATA.BIN", access::kRead | access::kNoInherit);
  ASSERT_TRUE(h.ok());
  ASSERT_TRUE(hidden.ok());
  table.inherit(kParent, kChild);
  ASSERT_NE(table.entry(kChild, h.value), nullptr);
  EXPECT_EQ(table.entry(kChild, hidden.value), nullptr);
  table.seek(*table.entry(kChild, h.value), 0, 4);
  table.close_all(kChild);
  // The parent's handle stays open, at the position the child left.
  EXPECT_EQ(read_all(kParent, h.value), "456789");
}

// Host entries DOS cannot list: a FIFO (a blocking open or write would hang
// the whole virtual PC), a character device, a symbolic link. Create, open,
// rename onto and delete must leave each of them alone.
TEST_F(FileTableTest, EntriesTheGuestCannotListAreNeverOpenedReplacedOrRemoved) {
  const fs::path outside = testing::scratch("ft_outside");
  std::ofstream(outside / "target.txt") << "keep";
  ASSERT_EQ(::mkfifo((root / "PIPE.TXT").c_str(), 0644), 0);
  fs::create_symlink(outside / "target.txt", root / "LINK.TXT");
  // A character device node needs privileges; a copy of /dev/null's is the case when it can be made.
  const bool have_device = ::mknod((root / "DEV.TXT").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  std::vector<std::string> names = {"PIPE.TXT", "LINK.TXT"};
  if (have_device) names.push_back("DEV.TXT");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(table.create(kParent, name, 0, false).ok());
    EXPECT_FALSE(table.create(kParent, name, 0, true).ok());
    EXPECT_FALSE(table.open(kParent, name, access::kReadWrite).ok());
    EXPECT_FALSE(files.rename("DATA.BIN", name).ok());
    EXPECT_FALSE(files.remove(name).ok());
    std::error_code ec;
    EXPECT_TRUE(fs::exists(fs::symlink_status(root / name, ec))) << "the host entry is gone";
  }
  EXPECT_TRUE(fs::is_fifo(root / "PIPE.TXT"));
  EXPECT_TRUE(fs::is_symlink(root / "LINK.TXT"));
  std::ifstream in(outside / "target.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  EXPECT_TRUE(fs::exists(root / "data.bin")) << "the rename's source stays";
  fs::remove_all(outside);
}

TEST_F(FileTableTest, TooManyOpenFiles) {
  DosError last = DosError::kNone;
  for (int i = 0; i < 30 && last == DosError::kNone; ++i) last = table.open(kParent, "DATA.BIN", 0).error;
  EXPECT_EQ(last, DosError::kTooManyOpenFiles);
}

}  // namespace
}  // namespace qvn::vpc::dos
