// What an import takes from the files of phones and mail programs, and the
// commands that work on a whole book: config, export, compact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "dialer/config_record.h"
#include "test_support.h"
#include "tools/qvnbook/address_book.h"

namespace qvnbook {
namespace {

using testing::file_bytes;
using testing::run;
using testing::ScratchDir;

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A phone's export: five numbers, an extension, numbers with one long group,
// a long note, letters outside code page 437, a name in Cyrillic letters
// beside one in Latin letters, and a card with a name in Han characters.
const char* const kPhoneExport =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kowalski;\xC5\x81ukasz;;;\r\nORG:M\xC3\xBCller & S\xC3\xB6hne\r\n"
    "TEL;TYPE=WORK:+1 212-555-0100 ext. 42\r\nTEL;TYPE=CELL:212-555-1234\r\nTEL;TYPE=HOME:212.555.0123\r\n"
    "TEL:555-0001\r\nTEL:555-0002\r\n"
    "NOTE:A note much longer than the hundred and six characters that the record holds, so its end is cut "
    "off somewhere around here\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2;;;;\r\nFN:Ivan Ivanov\r\n"
    "TEL:555-0003\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\xE5\xB1\xB1\xE7\x94\xB0\r\nTEL:555-0004\r\nEND:VCARD\r\n";

class BookImport : public ::testing::Test {
 protected:
  std::string show(const std::string& key) {
    const auto shown = run({"show", book_, key});
    EXPECT_EQ(shown.status, 0) << shown.err;
    return shown.out;
  }
  ScratchDir dir_;
  std::string book_ = dir_ / "book";
};

TEST_F(BookImport, APhoneExportImportsWithOneWarningPerContactAndField) {
  const auto result = run({"import", dir_.write("phone.vcf", kPhoneExport), book_, "--country", "US"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "3 contacts read, 3 written to " + book_ + ", 0 skipped; 7 warnings\n");
  const auto warnings = lines_of(result.err);
  EXPECT_EQ(warnings.size(), 7u) << result.err;
  for (const char* said : {"line 3, N (given name): characters outside code page 437; stored as \"Lukasz\"",
                           "line 5, TEL: \"+1 212-555-0100 ext. 42\" dialled from US as 1 212 5550100; the "
                           "extension 42 moved to its own field",
                           "line 6, TEL: \"212-555-1234\" does not fit its groups; stored as 212 5551234",
                           "line 9, TEL: a contact has at most four numbers; this is its fifth; left out",
                           "line 10, NOTE: ", "is 121 characters long; the field holds 106; cut to 106",
                           "line 20, FN: characters outside code page 437; stored as \"shan tian\""}) {
    EXPECT_TRUE(mentions(result.err, said)) << said << "\n" << result.err;
  }
  EXPECT_EQ(run({"check", book_}).status, 0);

  const auto kowalski = lines_of(show("kowalski,lukasz"));
  EXPECT_EQ(kowalski.at(0), " Name  Lukasz Kowalski");
  EXPECT_EQ(kowalski.at(2), " #1               1 212 555-0100 Ext 42 Work      /");
  EXPECT_EQ(kowalski.at(3), " #2                 212 555-1234 Ext  Cell        /");
  EXPECT_EQ(kowalski.at(4), " #3                 212 555-0123 Ext  Home        /");
  // The company is stored in code page 437 like every other text.
  const std::string data = file_bytes(fs::path(book_) / "QUORV.DAT");
  EXPECT_EQ(data.substr(56, 15), std::string("M\x81ller & S\x94hne", 15));
  // The name in Cyrillic letters came from FN, which has it in Latin ones.
  EXPECT_TRUE(mentions(show("ivanov,ivan"), "Ivan Ivanov"));

  const auto strict =
      run({"import", dir_.write("phone2.vcf", kPhoneExport), dir_ / "strict", "--strict", "--country", "US"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_TRUE(mentions(strict.err, "nothing was written")) << strict.err;
  EXPECT_FALSE(fs::exists(fs::path(dir_ / "strict") / "QUORV.DAT"));
}

TEST_F(BookImport, WarningsPastTheTwentiethAreCounted) {
  std::string csv = "name1,pre1\n";
  for (int i = 0; i < 45; ++i) csv += "Name" + std::to_string(i) + ",Q\n";
  const auto result = run({"import", dir_.write("many.csv", csv), book_});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto warnings = lines_of(result.err);
  ASSERT_EQ(warnings.size(), 21u);
  EXPECT_TRUE(mentions(warnings[0], "line 2, pre1: \"Q\" is not a pre-dial letter")) << warnings[0];
  EXPECT_EQ(warnings[20], "qvnbook import: " + (dir_ / "many.csv") + ": ... and 25 more (--warnings all shows them)");
}

TEST_F(BookImport, ALatin1FileGetsAHintAndIsReadWithItsCharset) {
  const std::string csv = dir_.write("latin1.csv",
                                     "name1,name2\nJ\xFCrgen,\xD6"
                                     "berg\n");
  const auto refused = run({"import", csv, book_});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(
      mentions(refused.err, "line 2: not valid UTF-8; give the file's character set with --charset: cp1252"))
      << refused.err;
  ASSERT_EQ(run({"import", csv, book_, "--charset", "latin1"}).status, 0);
  EXPECT_TRUE(mentions(show("oberg,jurgen"),
                       "J\xC3\xBCrgen \xC3\x96"
                       "berg"));
}

TEST_F(BookImport, AccentedKeysSortUnderTheirBaseLetter) {
  const std::string csv = dir_.write("keys.csv",
                                     "name2\nZeller\n\xC3\x96"
                                     "berg\nOtt\nPohl\n");
  ASSERT_EQ(run({"import", csv, book_}).status, 0);
  const auto listed = AddressBook(book_).in_order(BrowseOrder::name);
  std::vector<std::string> keys;
  for (const auto& c : listed) keys.push_back(c.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"OBERG", "OTT", "POHL", "ZELLER"}));
  EXPECT_EQ(std::string(listed[0].contact.name2),
            "\x99"
            "berg");  // shown as written
}

TEST_F(BookImport, ConfigShowsAndChangesTheSettingsWithTheImportsChecks) {
  ASSERT_EQ(run({"import", dir_.write("c.csv", "company\nUmbra Lighting\n"), book_, "--pre", "A=9,"}).status, 0);
  const auto shown = run({"config", book_});
  ASSERT_EQ(shown.status, 0) << shown.err;
  const auto lines = lines_of(shown.out);
  EXPECT_EQ(lines.at(0), "port      1");
  EXPECT_EQ(lines.at(3), "order     name");
  EXPECT_EQ(lines.at(4), "log       no");
  EXPECT_EQ(lines.at(5), "pre A     9,");

  const auto changed = run({"config", book_, "--order", "company", "--log", "--post", "J=,,2", "--port", "3"});
  ASSERT_EQ(changed.status, 0) << changed.err;
  ConfigRecord config;
  const std::string bytes = file_bytes(fs::path(book_) / "QUORV.CFG");
  ASSERT_EQ(bytes.size(), sizeof config);
  std::memcpy(&config, bytes.data(), sizeof config);
  EXPECT_EQ(config.order[0], 'C');
  EXPECT_EQ(config.log[0], 'L');
  EXPECT_STREQ(config.port, "3");
  EXPECT_STREQ(config.postdial[1], ",,2");
  EXPECT_STREQ(config.predial[0], "9,");  // kept

  const auto refused = run({"config", book_, "--prefix", "ATDTX"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(file_bytes(fs::path(book_) / "QUORV.CFG"), bytes);
}

TEST_F(BookImport, ExportWritesCsvAndVcardThatImportBackToTheSameRecords) {
  ASSERT_EQ(run({"import", std::string(QVN_SAMPLE_CSV), book_}).status, 0);
  const std::string data = file_bytes(fs::path(book_) / "QUORV.DAT");
  for (const char* name : {"out.csv", "out.vcf"}) {
    SCOPED_TRACE(name);
    const auto exported = run({"export", book_, dir_ / name});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string again = dir_ / (std::string("again-") + name);
    ASSERT_EQ(run({"import", dir_ / name, again}).status, 0);
    if (std::string(name) == "out.csv") {
      EXPECT_EQ(file_bytes(fs::path(again) / "QUORV.DAT"), data);
    } else {
      // vCard keeps names, numbers, extensions, short texts and notes.
      EXPECT_EQ(run({"check", again}).status, 0);
      EXPECT_EQ(file_bytes(fs::path(again) / "QUORV.DAT").size(), data.size());
      EXPECT_TRUE(mentions(run({"show", again, "jimenez,jose"}).out, "Jos\xC3\xA9 Jim\xC3\xA9nez"));
    }
  }
}

TEST_F(BookImport, ALargeImportGivesIndexesThatCheckAndTakeChanges) {
  // Long keys in shuffled order make a tree of three levels, built in bulk.
  std::string csv = "name1,name2,company\n";
  for (int i = 0; i < 3000; ++i) {
    const int n = (i * 7919) % 3000;
    csv += "F" + std::to_string(n % 7) + ",A long family name number " + std::to_string(n) +
           ",A company with quite a long name " + std::to_string(n % 50) + "\n";
  }
  ASSERT_EQ(run({"import", dir_.write("large.csv", csv), book_}).status, 0);
  AddressBook book(book_);
  EXPECT_EQ(book.check(), std::vector<std::string>{});
  const auto by_company = book.in_order(BrowseOrder::company);
  ASSERT_EQ(by_company.size(), 3000u);
  for (std::size_t i = 1; i < by_company.size(); ++i) {
    // Equal keys keep the order of the file.
    const auto& a = by_company[i - 1];
    const auto& b = by_company[i];
    ASSERT_TRUE(a.key < b.key || (a.key == b.key && a.record < b.record)) << i;
  }
  for (std::size_t record = 0; record < 3000; record += 150) book.erase(record);
  book.add(testing::record({{Field::name2, "Added after the bulk build"}}));
  EXPECT_EQ(book.check(), std::vector<std::string>{});
}

TEST_F(BookImport, CompactDropsDeletedRecordsAndRebuildsBothIndexes) {
  ASSERT_EQ(run({"import", dir_.write("c.csv", "name1\nAda\nBea\nCy\nDot\n"), book_}).status, 0);
  ASSERT_EQ(run({"delete", book_, "bea"}).status, 0);
  ASSERT_EQ(run({"delete", book_, "ada"}).status, 0);
  const auto compacted = run({"compact", book_});
  ASSERT_EQ(compacted.status, 0) << compacted.err;
  EXPECT_EQ(compacted.out, "2 deleted records dropped; both indexes rebuilt\n");
  EXPECT_EQ(file_bytes(fs::path(book_) / "QUORV.DAT").size(), 2 * sizeof(ContactRecord));
  EXPECT_EQ(run({"check", book_}).status, 0);
  EXPECT_TRUE(mentions(run({"list", book_}).out, "1       DOT"));
}

TEST_F(BookImport, ARunThatWritesNoneOfTheContactsItReadFailsAndChangesNothing) {
  // Contacts with nothing but a number: each is skipped.
  const auto result = run({"import", dir_.write("numbers.csv", "number1\n555-0101\n555-0102\n"), book_});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(mentions(result.err, "none of its 2 contacts could be written; nothing was written")) << result.err;
  EXPECT_FALSE(fs::exists(fs::path(book_) / "QUORV.DAT"));
  // A contact is skipped only when nothing of its name and company is left.
  const auto emoji = run({"import", dir_.write("emoji.csv", "name1,name2\n\xF0\x9F\x98\x80,\nAda,\xF0\x9F\x98\x80 Quill\n"), book_});
  ASSERT_EQ(emoji.status, 0) << emoji.err;
  EXPECT_EQ(emoji.out, "2 contacts read, 1 written to " + book_ + ", 1 skipped; 3 warnings\n");
  EXPECT_TRUE(mentions(emoji.err, "line 2: skipped: nothing of its name or company can be written in code page 437"))
      << emoji.err;
  EXPECT_TRUE(mentions(show("quill"), "Ada Quill"));
  fs::remove_all(book_);
  // A header alone is an empty book, and says so.
  const auto empty = run({"import", dir_.write("empty.csv", "name1,number1\n"), book_});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "0 contacts read, 0 written to " + book_ + ", 0 skipped\n");
}

TEST_F(BookImport, InternationalNumbersNeedACountryWhichTheBookThenKeeps) {
  const std::string csv = dir_.write("intl.csv", "name1,number1\nAda,+44 20 7946 0958\n");
  // No --country, no saved one, a locale without a territory.
  const char* lang = std::getenv("LANG");
  const std::string saved_lang = lang ? lang : "";
  unsetenv("LC_ALL");
  unsetenv("LC_TELEPHONE");
  setenv("LANG", "C.UTF-8", 1);
  const auto asked = run({"import", csv, book_});
  EXPECT_EQ(asked.status, 1);
  EXPECT_TRUE(mentions(asked.err, "line 2, number1: \"+44 20 7946 0958\" is in international form; give --country CC"))
      << asked.err;
  EXPECT_FALSE(fs::exists(fs::path(book_) / "QUORV.DAT"));

  ASSERT_EQ(run({"import", csv, book_, "--country", "de"}).status, 0);
  EXPECT_EQ(file_bytes(fs::path(book_) / "QUORV.CTY"), "DE\n");
  const auto again = run({"import", csv, book_, "--force"});
  EXPECT_TRUE(mentions(again.err, "dialled from DE as 00 44 207946 0958")) << again.err;
  EXPECT_TRUE(mentions(show("ada"), "00 44 207946 0-958"));

  // Without a saved one, the locale's territory.
  setenv("LANG", "en_US.UTF-8", 1);
  const auto from_locale = run({"import", csv, dir_ / "other"});
  EXPECT_TRUE(mentions(from_locale.err, "dialled from US as 011 44 207946 0958")) << from_locale.err;
  const auto kept = run({"import", csv, dir_ / "kept", "--keep-plus"});
  EXPECT_TRUE(mentions(kept.err, "\"+44 20 7946 0958\" stored without its \"+\" (--keep-plus)")) << kept.err;
  EXPECT_EQ(run({"import", csv, dir_ / "x", "--country", "XY"}).status, 2);
  setenv("LANG", saved_lang.c_str(), 1);
}

TEST_F(BookImport, StrictRefusesTransliterationButDialsInternationalNumbers) {
  const auto refused = run({"import", dir_.write("t.csv", "name1,name2\nIvan,Петров\n"), book_, "--strict"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(mentions(refused.err, "line 2, name2: characters outside code page 437; it would be stored as "
                                    "\"Petrov\""))
      << refused.err;
  const auto dialled =
      run({"import", dir_.write("n.csv", "name1,number1\nAda,+1 212 555 1234\n"), book_, "--strict", "--country", "US"});
  ASSERT_EQ(dialled.status, 0) << dialled.err;
  EXPECT_TRUE(mentions(dialled.err, "\"+1 212 555 1234\" dialled from US as 1 212 5551234")) << dialled.err;
}

// Brazil, Colombia and South Korea have no one international prefix (the
// caller picks a carrier's): the number cannot be dialled from there as
// written, and the import must not pass the bare digits off as dialled.
TEST_F(BookImport, ANumberFromACountryWithoutOneInternationalPrefixIsNotCalledDialled) {
  const std::string csv = dir_.write("us.csv", "name1,number1\nAda,+1 212 555 1234\n");
  for (const char* country : {"BR", "CO", "KR"}) {
    SCOPED_TRACE(country);
    const std::string book = dir_ / (std::string("from_") + country);
    const auto warned = run({"import", csv, book, "--country", country});
    ASSERT_EQ(warned.status, 0) << warned.err;
    EXPECT_FALSE(mentions(warned.err, "dialled from")) << warned.err;
    EXPECT_TRUE(mentions(warned.err, std::string("line 2, number1: \"+1 212 555 1234\": ") + country +
                                         " has no single international prefix; stored without its \"+\""))
        << warned.err;
    const auto strict = run({"import", csv, book + "_strict", "--country", country, "--strict"});
    EXPECT_EQ(strict.status, 1) << strict.err;
    EXPECT_FALSE(fs::exists(fs::path(book + "_strict") / "QUORV.DAT"));
  }
  // Within such a country a number is dialled in its national form.
  const auto national =
      run({"import", dir_.write("br.csv", "name1,number1\nAna,+55 11 3333-4444\n"), book_, "--country", "BR"});
  EXPECT_TRUE(mentions(national.err, "dialled from BR as 113333 4444")) << national.err;
}

// An export's phone column carries its number, label and extension in one
// place; a warning about the label must say it is the label.
TEST_F(BookImport, ALabelTooLongForItsFieldIsNamedAsTheNumbersLabel) {
  const auto cut = run({"import",
                        dir_.write("g.csv", "First Name,Phone 1 - Label,Phone 1 - Value\nAna,Custom Label,555 0100\n"),
                        book_});
  ASSERT_EQ(cut.status, 0) << cut.err;
  EXPECT_TRUE(mentions(cut.err, "line 2, Phone 1 - Value's label: \"Custom Label\" is 12 characters long; the "
                                "field holds 5; cut to 5"))
      << cut.err;
}

// A whole name alone is split into the two parts the key is made of; the
// family name first with a comma ("Doe, John", as mail programs file
// names) is the second part.
TEST_F(BookImport, AWholeNameIsSplitIntoItsTwoParts) {
  const auto imported =
      run({"import", dir_.write("n.csv", "Name;Phone\nJohn Doe;1\n\"Roe, Jane Q.\";2\n\"Al Poe, Jr.\";3\n"), book_});
  ASSERT_EQ(imported.status, 0) << imported.err;
  const std::string list = run({"list", book_}).out;
  EXPECT_TRUE(mentions(list, "DOE,JOHN ")) << list;
  EXPECT_TRUE(mentions(list, "ROE,JANE Q.  Jane Q. Roe")) << list;
  EXPECT_FALSE(mentions(list, "Jr. Al Poe")) << list;  // a suffix, not a first name
}

TEST_F(BookImport, EveryWarningIsShownWhenAskedAndWrittenToTheReport) {
  std::string csv = "name1,pre1\n";
  for (int i = 0; i < 30; ++i) csv += "Name" + std::to_string(i) + ",Q\n";
  const std::string file = dir_.write("many.csv", csv);
  const std::string report = dir_ / "report.txt";
  const auto all = run({"import", file, book_, "--warnings", "all", "--report", report});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(lines_of(all.err).size(), 30u);
  EXPECT_EQ(lines_of(file_bytes(report)).size(), 30u);
  EXPECT_TRUE(mentions(file_bytes(report), "line 31, pre1: \"Q\" is not a pre-dial letter"));

  const auto strict = run({"import", file, dir_ / "strict", "--strict", "--warnings", "all"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_TRUE(mentions(strict.err, "line 31, pre1")) << strict.err;
  EXPECT_FALSE(mentions(strict.err, "more")) << strict.err;
}

TEST_F(BookImport, NumbersInTheHeaderOrPastTheirRangeAreRefusedWithAMessage) {
  const auto result =
      run({"import", dir_.write("h.csv", "First Name,Phone 99999999999 - Value\nAda,555-0101\n"), book_});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(mentions(result.err, "the column \"Phone 99999999999 - Value\" numbers its phone past 9999")) << result.err;
  EXPECT_EQ(run({"show", book_, "--record", "99999999999999999999999"}).status, 2);
}

TEST_F(BookImport, ShowFindsAContactByTheBeginningOfItsKeyOrName) {
  ASSERT_EQ(run({"import", dir_.write("c.csv", "name1,name2,company\nAda,Quill,Quill Maps\nAdam,Quinn,\n"
                                               "Bea,Stone,Harbor Light Taxi\n"),
                 book_})
                .status,
            0);
  EXPECT_TRUE(mentions(show("QUILL"), "Ada Quill"));      // the name key begins so
  EXPECT_TRUE(mentions(show("harbor li"), "Bea Stone"));  // the company key
  EXPECT_TRUE(mentions(show("bea s"), "Bea Stone"));      // the name as shown
  const auto several = run({"show", book_, "qu"});
  EXPECT_EQ(several.status, 2);
  EXPECT_TRUE(mentions(several.err, "2 contacts begin with \"QU\"")) << several.err;
  EXPECT_TRUE(mentions(several.err, "record 1  QUINN,ADAM")) << several.err;
  // Deleting takes only a whole key.
  EXPECT_EQ(run({"delete", book_, "quil"}).status, 1);
}

TEST_F(BookImport, QvnkNamesTheBookWhenTheCommandLineLeavesItOut) {
  const std::string csv = dir_.write("c.csv", "name1\nAda\n");
  setenv("QVNK", book_.c_str(), 1);
  fs::create_directories(book_);
  const auto imported = run({"import", csv});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_TRUE(mentions(run({"list"}).out, "ADA"));
  EXPECT_TRUE(mentions(run({"show", "ada"}).out, "Ada"));
  EXPECT_EQ(run({"check"}).status, 0);
  // A KEY beside --record is no folder: the book is still QVNK's.
  const auto shown = run({"show", "ADA", "--record", "0"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(mentions(shown.out, "Ada"));
  const auto deleted = run({"delete", "ADA", "--record", "0"});
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_FALSE(mentions(run({"list"}).out, "ADA"));
  // The dialer's own form names no folder here.
  setenv("QVNK", "C:\\BOOK", 1);
  EXPECT_EQ(run({"list"}).status, 2);
  unsetenv("QVNK");
  const auto help = run({"import", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: qvnbook import", 0), 0u);
}

}  // namespace
}  // namespace qvnbook
