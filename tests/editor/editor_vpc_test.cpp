// QVNEDIT in the virtual PC: contacts added, changed and deleted through the
// screens, the book checked and listed by the host tool afterwards, the
// resident dialer showing the change, and faults that must leave the book
// as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/editor/editor_pc.h"
#include "tests/tools/test_support.h"
#include "tools/qvnbook/config_options.h"

namespace qvn::test {
namespace {

using qvnbook::Field;
namespace fs = std::filesystem;

// The keys that fill the contact form from its first field: texts in the
// form's order (name1, name2, company, then number, ext, short text, pre
// and post for each of the four numbers, then the notes), Tab between.
std::string form_keys(const std::vector<std::string>& texts) {
  std::string keys;
  for (std::size_t i = 0; i < texts.size(); ++i) keys += (i ? "{Tab}" : "") + texts[i];
  return keys;
}

std::vector<std::string> in_name_order(const qvnbook::AddressBook& book) {
  std::vector<std::string> names;
  for (const auto& c : book.in_order(qvnbook::BrowseOrder::name)) names.push_back(c.key);
  return names;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(EditorBook, AnAddedContactIsWrittenByteForByteAsQvnbookAddsIt) {
  EditorPc e;
  e.start();
  std::vector<std::string> texts = {"Ada", "Quill", "Acme Tools", "212 555 1234", "42", "Work", "a", "i"};
  texts.resize(3 + 5 * 4);
  texts.push_back("Met at the fair");
  e.type("{Ins}" + form_keys(texts) + "{F10}");
  EXPECT_EQ(e.chosen_row().value_or("").substr(0, 9), "Ada Quill");
  EXPECT_EQ(e.quit(), 0);

  qvnbook::testing::ScratchDir dir;
  copy_sample_book(dir.path());
  qvnbook::AddressBook(dir.path())
      .add(qvnbook::testing::record({{Field::name1, "Ada"},
                                     {Field::name2, "Quill"},
                                     {Field::company, "Acme Tools"},
                                     {Field::number1, "212 555 1234"},
                                     {Field::ext1, "42"},
                                     {Field::label1, "Work"},
                                     {Field::pre1, "A"},
                                     {Field::post1, "I"},
                                     {Field::notes, "Met at the fair"}}));
  for (const char* name : {"QUORV.DAT", "QUORV.IDX", "QUORV.CDX", "QUORV.CFG"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(file_bytes(e.book_dir() / name), file_bytes(dir.path() / name));
  }
}

TEST(EditorBook, ADeletedContactIsErasedAsQvnbookErasesIt) {
  EditorPc e;
  e.start();
  // The first contact in name order; Home chooses it.
  const auto first = e.book().in_order(qvnbook::BrowseOrder::name).front();
  e.type("{Home}{Del}");
  EXPECT_TRUE(e.pc().screen_contains("Delete contact? (Y/N)"));
  e.type("n");
  EXPECT_EQ(e.book().in_order(qvnbook::BrowseOrder::name).front().record, first.record);
  e.type("{Del}y");
  EXPECT_EQ(e.quit(), 0);

  qvnbook::testing::ScratchDir dir;
  copy_sample_book(dir.path());
  qvnbook::AddressBook(dir.path()).erase(first.record);
  for (const char* name : {"QUORV.DAT", "QUORV.IDX", "QUORV.CDX"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(file_bytes(e.book_dir() / name), file_bytes(dir.path() / name));
  }
}

TEST(EditorBook, AddEditAndDeleteThroughTheScreensLeaveASoundBookThatListsTheChanges) {
  EditorPc e;
  e.start();
  // Added, then edited at once (the new contact is the chosen one): the
  // company changes, which moves it in the company index.
  e.type("{Ins}" + form_keys({"Zeb", "Aardvark", "Old Name"}) + "{F10}");
  e.type("{Enter}{Tab}{Tab}{End}{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}{Backspace}"
         "Zinc Works{F10}");
  // An edit left with Esc changes nothing.
  e.type("{Enter}{Tab}XXX{Esc}");
  // The company order shows it under its new company; the last contact of
  // the sample book in name order is deleted.
  e.type("{Tab}");
  EXPECT_TRUE(e.pc().screen_contains("in company order"));
  const auto names_before = in_name_order(e.book());
  e.type("{Tab}{End}{Del}y");
  EXPECT_EQ(e.quit(), 0);

  const auto book = e.book();
  EXPECT_EQ(book.check(), std::vector<std::string>{});
  const auto names = in_name_order(book);
  EXPECT_TRUE(contains(names, "AARDVARK,ZEB"));
  EXPECT_FALSE(contains(names, names_before.back()));
  EXPECT_EQ(names.size(), names_before.size() - 1);
  bool found = false;
  for (const auto& c : book.in_order(qvnbook::BrowseOrder::company)) {
    if (c.key == "ZINC WORKS") found = qvnbook::display_name(c.contact) == "Zeb Aardvark";
  }
  EXPECT_TRUE(found);

  // The tool's own list command shows the edited contact.
  const auto run = qvnbook::testing::run({"list", e.book_dir().string(), "--order", "company"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("ZINC WORKS"), std::string::npos) << run.out;
}

struct RefusedField {
  const char* name;
  std::vector<std::string> texts;  // the form's fields, from the first
  const char* message;
};

class EditorForm : public ::testing::TestWithParam<RefusedField> {};

TEST_P(EditorForm, RefusesTheFieldWithAMessageAndWritesNothing) {
  EditorPc e;
  e.start();
  const std::string before = e.book_bytes();
  e.type("{Ins}" + form_keys(GetParam().texts) + "{F10}");
  EXPECT_TRUE(e.pc().screen_contains(GetParam().message)) << e.pc().screen_utf8();
  e.type("{Enter}{Esc}");
  EXPECT_EQ(e.quit(), 0);
  EXPECT_EQ(e.book_bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, EditorForm,
    ::testing::Values(RefusedField{"NoNameNorCompany", {"", "", ""}, "A contact needs a name or a company."},
                      RefusedField{"PreDialLetterOutsideAToH", {"Al", "", "", "555", "", "", "J"},
                                   "Pre-dial letter #1: A-H, Z or blank."},
                      RefusedField{"PostDialLetterOutsideIToP", {"Al", "", "", "555", "", "", "", "B"},
                                   "Post-dial letter #1: I-P, Z or blank."},
                      RefusedField{"LettersInANumber", {"Al", "", "", "555-CALL"},
                                   "Number #1: only digits and * # , ! @ W P T dial."},
                      RefusedField{"NumberTooLong", {"Al", "", "", "1234567890123456789012"},
                                   "Number #1 is longer than 21 places."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditorForm, ANumberWhoseGroupsDoNotFitIsRegroupedAsQvnbookDoes) {
  EditorPc e;
  e.start();
  e.type("{Ins}" + form_keys({"Reg", "Rouped", "", "212-555-1234", "", "", "z", "P"}) + "{F10}");
  EXPECT_EQ(e.quit(), 0);
  for (const auto& c : e.book().in_order(qvnbook::BrowseOrder::name)) {
    if (c.key != "ROUPED,REG") continue;
    EXPECT_EQ(std::string(c.contact.number[0], 21), std::string(qvnbook::fit_number("212-555-1234").field.data(), 21));
    EXPECT_EQ(std::string(c.contact.pre[0], 2), std::string("Z\0", 2));
    EXPECT_EQ(std::string(c.contact.post[0], 2), std::string("P\0", 2));
    return;
  }
  ADD_FAILURE() << "the contact was not added";
}

TEST(EditorSettings, TheSettingsFormWritesTheRecordAsQvnbookConfigDoes) {
  EditorPc e;
  e.start();
  const ConfigRecord before = e.book().config();
  // Port, init (left as it is), prefix, order, log, then pre-dial A
  // (9, in the sample book).
  e.type("{F9}{Backspace}2{Tab}{Tab}{Backspace}{Backspace}{Backspace}{Backspace}ATDP{Tab}{Backspace}c{Tab}"
         "{Backspace}l{Tab}{Backspace}{Backspace}8,{F10}");
  EXPECT_TRUE(e.pc().screen_contains("in name order"));
  EXPECT_EQ(e.quit(), 0);
  qvnbook::ConfigSettings settings;
  settings.port = "2";
  settings.prefix = "ATDP";
  settings.order = "company";
  settings.log = true;
  settings.predial[0] = "8,";
  const ConfigRecord expected = qvnbook::make_config(settings, before);
  EXPECT_EQ(file_bytes(e.book_dir() / "QUORV.CFG"), std::string(reinterpret_cast<const char*>(&expected), sizeof expected));
  EXPECT_EQ(e.book().check(), std::vector<std::string>{});
}

TEST(EditorBook, AFolderWithoutABookIsOfferedAnEmptyOneThatChecks) {
  EditorPc e({.sample_book = false});
  e.start();
  EXPECT_TRUE(e.pc().screen_contains("No address book here. Create an empty one?"));
  e.type("y");
  EXPECT_TRUE(e.pc().screen_contains("No contacts: Ins adds one"));
  EXPECT_EQ(e.book().check(), std::vector<std::string>{});
  EXPECT_EQ(file_bytes(e.book_dir() / "QUORV.CFG"),
            std::string(reinterpret_cast<const char*>(&config_default), sizeof config_default));
  e.type("{Ins}" + form_keys({"First", "Contact"}) + "{F10}");
  EXPECT_EQ(e.quit(), 0);
  EXPECT_EQ(e.book().check(), std::vector<std::string>{});
  EXPECT_EQ(in_name_order(e.book()), std::vector<std::string>{"CONTACT,FIRST"});
}

TEST(EditorBook, WithTheLoaderResidentTheNextPopUpShowsTheNewContact) {
  EditorPc e({.with_dialer = true});
  ASSERT_EQ(e.pc().run_command("QVNLOAD.COM"), 0);
  e.start();
  // A name that sorts before every contact of the sample book: the dialer
  // shows it first.
  e.type("{Ins}" + form_keys({"Aaron", "Aaberg"}) + "{F10}");
  EXPECT_EQ(e.quit(), 0);
  e.pc().type("{Alt+.}");
  EXPECT_TRUE(e.pc().run_until([&] { return e.pc().screen_contains("Aaron Aaberg"); }, 5)) << e.pc().screen_utf8();
  e.pc().type("{Esc}");
}

// ---- Faults ------------------------------------------------------------------

struct ChangeFault {
  const char* name;
  vpc::dos::DiskFaults faults;
  bool read_only;
};

struct ChangeKeys {
  const char* name;
  const char* keys;  // on the list screen, from the first contact
};

class EditorFaults : public ::testing::TestWithParam<std::tuple<ChangeKeys, ChangeFault>> {};

TEST_P(EditorFaults, LeaveTheBookUnchangedAndCheckable) {
  const auto& [change, fault] = GetParam();
  EditorPc e;
  if (fault.read_only) {
    for (const auto& entry : fs::directory_iterator(e.book_dir()))
      fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  const std::string before = e.book_bytes();
  e.start();
  e.pc().machine().dos().set_disk_faults(fault.faults);
  e.type(change.keys);
  EXPECT_TRUE(e.pc().screen_contains(fault.read_only ? "The book is read-only." : "Can't write the book"))
      << e.pc().screen_utf8();
  e.type("{Enter}");
  e.pc().machine().dos().set_disk_faults({});
  // The editor goes on: the screen is whole and the same change can follow.
  EXPECT_TRUE(e.pc().screen_contains("Enter=Edit  Ins=Add"));
  EXPECT_EQ(e.quit(), 0);
  EXPECT_EQ(e.book_bytes(), before);
  EXPECT_EQ(e.book().check(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EditorFaults,
    ::testing::Combine(
        ::testing::Values(ChangeKeys{"Add", "{Ins}Fault{Tab}Tester{Tab}Zed Corp{F10}"},
                          ChangeKeys{"Edit", "{Enter}{Tab}Renamed{Tab}New Company{F10}"},
                          ChangeKeys{"Delete", "{Del}y"}),
        ::testing::Values(ChangeFault{"DiskFull", {.free_bytes = 0}, false},
                          ChangeFault{"FirstWriteFails", {.fail_write = 1}, false},
                          ChangeFault{"SecondWriteFails", {.fail_write = 2}, false},
                          // The last write of each change: the second index's node.
                          ChangeFault{"ThirdWriteFails", {.fail_write = 3}, false},
                          ChangeFault{"ReadOnlyBook", {}, true})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "With" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace qvn::test
