#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dialer/config_record.h"
#include "test_support.h"
#include "tools/qvnbook/address_book.h"

namespace qvnbook {
namespace {

using testing::file_bytes;
using testing::record;
using testing::run;
using testing::ScratchDir;

namespace fs = std::filesystem;

const char* const kSmallCsv =
    "name1,name2,company,number1,label1,pre1,post1,notes\n"
    "Lena,Okafor,,555-0301,Home,A,I,Home number\n"
    ",,Harbor Light Taxi,555-0221,Disp,,,\n"
    "Bruno,Baptiste,Bluefinch Bakery,5550123,Shop,Z,Z,\"Orders, by Thursday\"\n"
    ",,Harbor Light Taxi,555-0222,Night,,,Second depot\n";

std::vector<std::string> book_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One column of a listing, found by where its heading starts.
std::vector<std::string> column(const std::string& listing, const std::string& heading) {
  std::istringstream lines(listing);
  std::string head;
  std::getline(lines, head);
  const auto from = head.find(heading);
  auto to = head.find_first_not_of(' ', head.find(' ', from));
  std::vector<std::string> values;
  std::string line;
  while (std::getline(lines, line)) {
    std::string cell =
        from < line.size() ? line.substr(from, to == std::string::npos ? std::string::npos : to - from) : "";
    cell.erase(cell.find_last_not_of(' ') + 1);
    values.push_back(cell);
  }
  return values;
}

class BookCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    csv_ = dir_.write("contacts.csv", kSmallCsv);
    book_ = dir_ / "book";
  }
  ScratchDir dir_;
  std::string csv_;
  std::string book_;
};

TEST_F(BookCommands, ImportWritesTheFourFilesAndTheChosenSettings) {
  const auto result = run({"import", csv_, book_, "--port", "2", "--init", "ATZ", "--prefix", "ATDP", "--order",
                           "company", "--log", "--pre", "A=9,", "--post", "I=#123", "--pre", "H=*82"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(book_files(book_), (std::vector<std::string>{"QUORV.CDX", "QUORV.CFG", "QUORV.DAT", "QUORV.IDX"}));

  const std::string cfg = file_bytes(fs::path(book_) / "QUORV.CFG");
  ASSERT_EQ(cfg.size(), sizeof(ConfigRecord));
  ConfigRecord config;
  std::memcpy(&config, cfg.data(), sizeof config);
  EXPECT_STREQ(config.port, "2");
  EXPECT_STREQ(config.init, "ATZ");
  EXPECT_STREQ(config.prefix, "ATDP");
  EXPECT_EQ(config.order[0], 'C');
  EXPECT_EQ(config.log[0], 'L');
  EXPECT_STREQ(config.predial[0], "9,");
  EXPECT_STREQ(config.predial[7], "*82");
  EXPECT_STREQ(config.predial[1], "");
  EXPECT_STREQ(config.postdial[0], "#123");
  EXPECT_EQ(std::memcmp(config.codes, config_default.codes, sizeof config.codes), 0);
  EXPECT_EQ(std::memcmp(config.groups, config_default.groups, sizeof config.groups), 0);
  EXPECT_STREQ(config.digit, "1");

  const std::string data = file_bytes(fs::path(book_) / "QUORV.DAT");
  ASSERT_EQ(data.size(), 4 * sizeof(ContactRecord));
  EXPECT_EQ(data.substr(536 + 56, 18), std::string("Harbor Light Taxi\0", 18));  // contact 1's company
  EXPECT_EQ(run({"check", book_}).status, 0);
}

TEST_F(BookCommands, ImportWithoutOptionsKeepsTheDefaultSettings) {
  ASSERT_EQ(run({"import", csv_, book_}).status, 0);
  const std::string cfg = file_bytes(fs::path(book_) / "QUORV.CFG");
  EXPECT_EQ(cfg, std::string(reinterpret_cast<const char*>(&config_default), sizeof config_default));
}

TEST_F(BookCommands, SettingsThatDoNotFitNameTheirOptionAndWriteNothing) {
  const struct {
    std::vector<std::string> options;
    const char* named;
  } cases[] = {
      {{"--init", std::string(25, 'A')}, "--init"},
      {{"--prefix", "ATDTX"}, "--prefix"},
      {{"--port", "5"}, "--port"},
      {{"--order", "C"}, "--order"},
      {{"--log", "--no-log"}, "--log or --no-log"},
      {{"--pre", "C=" + std::string(25, '1')}, "--pre C"},
      {{"--pre", "I=1"}, "--pre"},
      {{"--post", "P=" + std::string(25, '#')}, "--post P"},
      {{"--init", "AT\rZ"}, "--init"},
      {{"--pre", "A=1", "--pre", "a=2"}, "--pre A is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    std::vector<std::string> args = {"import", csv_, book_};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto result = run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(book_));
  }
}

TEST_F(BookCommands, StrictImportNamesLineAndColumnOfEachFaultAndWritesNothing) {
  ASSERT_EQ(run({"import", csv_, book_}).status, 0);
  const std::string before = file_bytes(fs::path(book_) / "QUORV.DAT");
  const std::string bad = dir_.write("bad.csv",
                                     "name1,company,number1\n"
                                     "Ada,Quill Maps,5551234\n"
                                     "Bea,A company name much longer than forty-five characters,\n"
                                     "Cy,,5555 1 1 1\n");
  const auto result = run({"import", bad, book_, "--force", "--strict"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("line 3, company:"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("line 4, number1:"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("nothing was written"), std::string::npos) << result.err;
  EXPECT_EQ(file_bytes(fs::path(book_) / "QUORV.DAT"), before);
  EXPECT_EQ(book_files(book_).size(), 4u);  // no temporary file is left behind
}

TEST_F(BookCommands, ImportReadsAVcardFileByItsContent) {
  const std::string cards = dir_.write("phone-export.txt",
                                       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Sato;Simone;;;\r\n"
                                       "TEL;TYPE=CELL:555-0433\r\nEND:VCARD\r\n");
  const auto result = run({"import", cards, book_});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "1 contact read, 1 written to " + book_ + ", 0 skipped\n");
  EXPECT_EQ(column(run({"list", book_}).out, "KEY"), std::vector<std::string>{"SATO,SIMONE"});
}

TEST_F(BookCommands, ImportRefusesToReplaceABookUnlessForced) {
  ASSERT_EQ(run({"import", csv_, book_}).status, 0);
  const std::string one = dir_.write("one.csv", "company\nUmbra Lighting\n");
  const auto refused = run({"import", one, book_});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--force"), std::string::npos);
  EXPECT_EQ(file_bytes(fs::path(book_) / "QUORV.DAT").size(), 4 * sizeof(ContactRecord));

  ASSERT_EQ(run({"import", one, book_, "--force"}).status, 0);
  EXPECT_EQ(file_bytes(fs::path(book_) / "QUORV.DAT").size(), sizeof(ContactRecord));
}

TEST_F(BookCommands, AddAndDeleteChangeOneContactAndBothIndexes) {
  ASSERT_EQ(run({"import", csv_, book_}).status, 0);
  const auto added = run({"add", book_, "--name1", "Zo\xC3\xAB", "--name2", "Zimmerman", "--company", "Quill Maps",
                          "--number1", "555-0541", "--pre1", "Z"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "record 4 added: ZIMMERMAN,ZOE\n");
  EXPECT_EQ(file_bytes(fs::path(book_) / "QUORV.DAT").size(), 5 * sizeof(ContactRecord));

  const auto deleted = run({"delete", book_, "okafor,lena"});
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "record 0 deleted: OKAFOR,LENA\n");
  // The deleted contact's record stays in place as zero bytes.
  const std::string data = file_bytes(fs::path(book_) / "QUORV.DAT");
  EXPECT_EQ(data.size(), 5 * sizeof(ContactRecord));
  EXPECT_EQ(data.substr(0, sizeof(ContactRecord)), std::string(sizeof(ContactRecord), '\0'));

  const auto check = run({"check", book_});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(column(run({"list", book_}).out, "KEY"),
            (std::vector<std::string>{"BAPTISTE,BRUNO", "HARBOR LIGHT TAXI", "HARBOR LIGHT TAXI", "ZIMMERMAN,ZOE"}));
  EXPECT_EQ(column(run({"list", book_, "--order", "company"}).out, "KEY"),
            (std::vector<std::string>{"BLUEFINCH BAKERY", "HARBOR LIGHT TAXI", "HARBOR LIGHT TAXI", "QUILL MAPS"}));
}

TEST_F(BookCommands, AddRefusesFieldsThatDoNotFitNamingTheOption) {
  ASSERT_EQ(run({"import", csv_, book_}).status, 0);
  const std::string before = file_bytes(fs::path(book_) / "QUORV.IDX");
  const auto result = run({"add", book_, "--name1", "Fifteen letters"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--name1:"), std::string::npos) << result.err;
  EXPECT_EQ(run({"add", book_, "--number1", "5551234"}).status, 2);  // no name, no company
  EXPECT_EQ(file_bytes(fs::path(book_) / "QUORV.IDX"), before);
}

TEST_F(BookCommands, EqualKeysNeedTheRecordNumber) {
  ASSERT_EQ(run({"import", csv_, book_}).status, 0);
  const auto ambiguous = run({"delete", book_, "Harbor Light Taxi"});
  EXPECT_EQ(ambiguous.status, 2);
  EXPECT_NE(ambiguous.err.find("2 contacts have the key \"HARBOR LIGHT TAXI\""), std::string::npos);
  EXPECT_NE(ambiguous.err.find("record 1"), std::string::npos);
  EXPECT_NE(ambiguous.err.find("record 3"), std::string::npos);

  EXPECT_EQ(run({"delete", book_, "Harbor Light Taxi", "--record", "2"}).status, 1);  // record 2 is Baptiste
  const auto chosen = run({"delete", book_, "Harbor Light Taxi", "--record", "3"});
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(run({"delete", book_, "--record", "3"}).status, 1);  // already gone
  EXPECT_EQ(run({"check", book_}).status, 0);
  EXPECT_EQ(column(run({"list", book_}).out, "NUMBER"), (std::vector<std::string>{"555-0123", "555-0221", "555-0301"}));
}

TEST_F(BookCommands, ShowPrintsTheContactAsTheDialerDoes) {
  ASSERT_EQ(run({"import", csv_, book_}).status, 0);
  const auto shown = run({"show", book_, "baptiste,bruno"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::istringstream lines(shown.out);
  std::string first, second, third;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, third);
  EXPECT_EQ(first, " Name  Bruno Baptiste");
  EXPECT_EQ(third, " #1                     555-0123 Ext  Shop       Z/Z");
  const auto by_company = run({"show", book_, "--record", "2", "--order", "company"});
  EXPECT_EQ(by_company.out.substr(0, by_company.out.find('\n')), " Company: Bluefinch Bakery");
  EXPECT_EQ(run({"show", book_, "nobody"}).status, 1);
}

TEST_F(BookCommands, FilesThatAreFoldersOrEmptyAreReportedNotFatal) {
  const struct {
    const char* what;
    std::function<std::vector<std::string>(const ScratchDir&, const std::string&)> setup;
    int status;
    const char* said;
  } cases[] = {
      {"import of a folder",
       [](const ScratchDir& d, const std::string& book) {
         fs::create_directories(d.path() / "folder.csv");
         return std::vector<std::string>{"import", d / "folder.csv", book};
       },
       1, "folder.csv: it is a folder"},
      {"QUORV.DAT a folder",
       [](const ScratchDir&, const std::string& book) {
         fs::remove(fs::path(book) / "QUORV.DAT");
         fs::create_directories(fs::path(book) / "QUORV.DAT");
         return std::vector<std::string>{"list", book};
       },
       1, "QUORV.DAT is not a regular file"},
      {"QUORV.CFG a folder",
       [](const ScratchDir&, const std::string& book) {
         fs::remove(fs::path(book) / "QUORV.CFG");
         fs::create_directories(fs::path(book) / "QUORV.CFG");
         return std::vector<std::string>{"check", book};
       },
       1, "cannot read QUORV.CFG: it is a folder"},
      {"an empty QUORV.DAT",
       [](const ScratchDir& d, const std::string& book) {
         fs::remove_all(book);
         EXPECT_EQ(run({"import", d.write("empty.csv", "name1\n"), book}).status, 0);
         return std::vector<std::string>{"check", book};
       },
       0, "agree: 0 contacts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(book_);
    ASSERT_EQ(run({"import", csv_, book_}).status, 0);
    const auto result = run(c.setup(dir_, book_));
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE((result.err + result.out).find(c.said), std::string::npos) << result.err << result.out;
  }
}

TEST_F(BookCommands, AHugeFieldIsQuotedShortInTheError) {
  const std::string huge(5'000'000, 'x');
  const auto result = run({"import", dir_.write("huge.csv", "name1,notes\nAda," + huge + "\n"), book_, "--strict"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("line 2, notes: \"xxxx"), std::string::npos) << result.err.substr(0, 300);
  EXPECT_LT(result.err.size(), 400u);
}

TEST_F(BookCommands, SpreadsheetAndDosLeftoversInACsvAreTakenAsBlanks) {
  // Empty header cells after the last column, a no-break space after a name
  // and the DOS end-of-file mark.
  const std::string csv = dir_.write("dos.csv",
                                     "name1,name2,number1,,\r\n"
                                     "Ada\xC2\xA0,\xC2\xA0Quill,555-1234,,\r\n\x1A");
  const auto imported = run({"import", csv, book_});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const auto shown = run({"show", book_, "quill,ada"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out.substr(0, shown.out.find('\n')), " Name  Ada Quill");
}

TEST(BookUsage, BadUsageExitsWithTwoAndHelpWithZero) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"import", "only-one-argument"},
      {"list"},
      {"list", "dir", "extra"},
      {"list", "dir", "--order", "sideways"},
      {"check", "dir", "--verbose"},
      {"show", "dir"},
      {"delete", "dir", "--record", "first"},
      {"import", "a.csv", "dir", "--port"},
      {"import", "a.csv", "dir", "--charset", "ebcdic"},
      {"import", "a.csv", "dir", "--log", "L"},
      {"export", "dir"},
      {"export", "dir", "out.txt", "--format", "xml"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args.empty() ? "(nothing)" : args[0]);
    const auto result = run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(result.err.empty());
  }
  for (const char* command : {"import", "add", "delete", "list", "show", "check", "config", "export", "compact"}) {
    SCOPED_TRACE(command);
    const auto result = run({command, "--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind(std::string("usage: qvnbook ") + command, 0), 0u) << result.out;
  }
  EXPECT_EQ(run({"--help"}).status, 0);
}

TEST(BookChanges, ManyAddsAndDeletesKeepTheIndexesSound) {
  // Long keys fill nodes quickly, so that inserts split and deletes merge
  // and borrow on both indexes.
  ScratchDir dir;
  AddressBook(dir.path()).create(config_default, std::vector<ContactRecord>{}, false);
  AddressBook book(dir.path());
  std::vector<std::size_t> records;
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(1000 + (i * 37) % 60);
    records.push_back(book.add(record({{Field::name1, "First" + n},
                                       {Field::name2, "A rather long family name " + n},
                                       {Field::company, "A company with a long name number " + n}})));
  }
  for (std::size_t i = 0; i < records.size(); i += 2) book.erase(records[i]);
  EXPECT_EQ(book.check(), std::vector<std::string>{});
  const auto listed = book.in_order(BrowseOrder::name);
  ASSERT_EQ(listed.size(), 30u);
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                             [](const BookContact& a, const BookContact& b) { return a.key < b.key; }));
}

}  // namespace
}  // namespace qvnbook
