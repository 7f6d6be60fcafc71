#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "test_support.h"
#include "tools/qvnbook/index_file.h"

namespace qvnbook {
namespace {

using testing::run;
using testing::ScratchDir;

namespace fs = std::filesystem;

// Record 0 Lena Okafor, 1 Harbor Light Taxi, 2 Bruno Baptiste of Bluefinch
// Bakery, each at 536 times its number.
const char* const kCsv =
    "name1,name2,company,number1\n"
    "Lena,Okafor,,555-0301\n"
    ",,Harbor Light Taxi,555-0221\n"
    "Bruno,Baptiste,Bluefinch Bakery,5550123\n";

void patch(const fs::path& file, std::streamoff offset, const std::string& bytes) {
  std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(offset);
  io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(BookCheck, ASoundBookPasses) {
  ScratchDir dir;
  ASSERT_EQ(run({"import", dir.write("c.csv", kCsv), dir / "book"}).status, 0);
  const auto result = run({"check", dir / "book"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "QUORV.IDX, QUORV.CDX and QUORV.DAT agree: 3 contacts\n");
}

TEST(BookCheck, FindsEachInjectedFault) {
  const struct {
    const char* fault;
    std::function<void(const fs::path&)> inject;
    std::vector<std::string> reported;
  } cases[] = {
      {"a data position inside a contact",
       [](const fs::path& book) {
         auto index = IndexFile::open(book / "QUORV.IDX");
         index.remove("BAPTISTE,BRUNO", 1072);
         index.insert("BAPTISTE,BRUNO", 1073);
       },
       {"QUORV.IDX: the entry \"BAPTISTE,BRUNO\" points at byte 1073, which is not a multiple of 536",
        "QUORV.IDX has no entry for record 2 (\"BAPTISTE,BRUNO\")"}},
      {"a wrong key",
       [](const fs::path& book) {
         auto index = IndexFile::open(book / "QUORV.CDX");
         index.remove("BLUEFINCH BAKERY", 1072);
         index.insert("BLUEFINCH BAKERS", 1072);
       },
       {"QUORV.CDX: the entry \"BLUEFINCH BAKERS\" for record 2 should have the key \"BLUEFINCH BAKERY\""}},
      {"a position past the end",
       [](const fs::path& book) { IndexFile::open(book / "QUORV.IDX").insert("GHOST", 536 * 40); },
       {"QUORV.IDX: the entry \"GHOST\" points at byte 21440, past the end of QUORV.DAT"}},
      {"a contact indexed twice",
       [](const fs::path& book) { IndexFile::open(book / "QUORV.CDX").insert("OKAFOR,LENA", 0); },
       {"QUORV.CDX has 2 entries for record 0"}},
      {"an entry for a deleted contact",
       [](const fs::path& book) { patch(book / "QUORV.DAT", 0, std::string(536, '\0')); },
       {"QUORV.IDX: the entry \"OKAFOR,LENA\" points at record 0, a deleted contact",
        "QUORV.CDX: the entry \"OKAFOR,LENA\" points at record 0, a deleted contact"}},
      {"a data file cut short",
       [](const fs::path& book) { fs::resize_file(book / "QUORV.DAT", 3 * 536 - 10); },
       {"QUORV.DAT is 1598 bytes long, not a multiple of 536",
        "QUORV.IDX: the entry \"BAPTISTE,BRUNO\" points at byte 1072, past the end of QUORV.DAT"}},
      {"a broken tree rule",
       [](const fs::path& book) { patch(book / "QUORV.IDX", 4, std::string("\xD0\x07", 2)); },  // used 2000
       {"QUORV.IDX, node at 0: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ScratchDir dir;
    const fs::path book = dir.path() / "book";
    ASSERT_EQ(run({"import", dir.write("c.csv", kCsv), book.string()}).status, 0);
    c.inject(book);
    const auto result = run({"check", book.string()});
    EXPECT_EQ(result.status, 1);
    for (const auto& line : c.reported) EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
  }
}

}  // namespace
}  // namespace qvnbook
