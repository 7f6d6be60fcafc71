// The dialer run by itself in the virtual PC, looked at as a user would.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "tests/dialer/book_fixture.h"
#include "tests/dialer/dialer_cases.h"
#include "tests/dialer/dialer_pc.h"
#include "tests/dialer/sample_contacts.h"
#include "vpc/testing/guest_programs.h"

namespace qvn::test {
namespace {

using qvn::test::PrintTo;

constexpr std::uint8_t kLabel = kLabelAttr;
constexpr std::uint8_t kData = kDataAttr;
constexpr std::uint8_t kShadow = 0x07;  // light grey on black

std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string rtrim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

AddressBook sample_in_company_order() {
  AddressBook book = sample_book();
  book.company_order();
  return book;
}

// The name line in name order: interior row 4, columns 8-52.
std::string name_line(const DialerPc& d) { return rtrim(d.interior_text(8, 4, 45)); }

TEST(DialerScreen, ShowsTheFirstContactInTheFramedWindowWithItsLayoutAndColours) {
  DialerPc d(sample_book());
  d.start();
  auto& pc = d.pc();

  // Frame, single line, in light cyan on blue; the shadow one cell right and down.
  ASSERT_EQ(pc.cell(9, 3), 0xDA) << pc.screen_utf8();
  EXPECT_EQ(pc.cell(66, 3), 0xBF);
  EXPECT_EQ(pc.cell(9, 19), 0xC0);
  EXPECT_EQ(pc.cell(66, 19), 0xD9);
  EXPECT_EQ(pc.cell(30, 3), 0xC4);
  EXPECT_EQ(pc.cell(9, 10), 0xB3);
  EXPECT_EQ(pc.cell(66, 10), 0xB3);
  EXPECT_EQ(pc.attr(9, 3), kLabel);
  for (int row = 4; row <= 20; ++row) EXPECT_EQ(pc.attr(67, row), kShadow) << "row " << row;
  for (int column = 10; column <= 67; ++column) EXPECT_EQ(pc.attr(column, 20), kShadow) << "column " << column;

  // Labels in light cyan.
  struct Label {
    int column, row;
    const char* text;
  };
  for (const Label& l :
       {Label{18, 2, "Quorvane Resident Dialer"}, Label{2, 4, "Name"}, Label{50, 5, "P/P"}, Label{2, 6, "#1"},
        Label{34, 6, "Ext"}, Label{2, 9, "#4"}, Label{34, 9, "Ext"}, Label{26, 11, "NOTES"}}) {
    int n = static_cast<int>(std::string(l.text).size());
    EXPECT_EQ(d.interior_text(l.column, l.row, n), l.text);
    EXPECT_TRUE(d.interior_attrs_are(l.column, l.row, n, kLabel)) << l.text;
  }

  // The contact in yellow: name, numbers, extensions with short texts, letters.
  EXPECT_EQ(d.interior_text(8, 4, 45), padded("Alice Anderson", 45));
  EXPECT_TRUE(d.interior_attrs_are(8, 4, 45, kData));
  const char* numbers[] = {"          1 212  555-1234", "                   12-345", "                         ",
                           "       44 20 7946 12-3456"};
  const char* extensions[] = {"12 Work   ", " Fax      ", "          ", "4711 Home "};
  const char* letters[] = {"A/I", " / ", " / ", "Z/P"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.interior_text(8, 6 + i, 25), numbers[i]) << "#" << i + 1;
    EXPECT_EQ(d.interior_text(38, 6 + i, 10), extensions[i]) << "#" << i + 1;
    EXPECT_EQ(d.interior_text(50, 6 + i, 3), letters[i]) << "#" << i + 1;
    EXPECT_TRUE(d.interior_attrs_are(8, 6 + i, 25, kData));
    EXPECT_TRUE(d.interior_attrs_are(38, 6 + i, 10, kData));
  }

  // Notes wrapped at a word boundary; the key help centred on row 15.
  EXPECT_EQ(d.interior_text(1, 12, 48), padded("Call before noon on weekdays; ask for the", 48));
  EXPECT_EQ(d.interior_text(1, 13, 48), padded("workshop manager about orders", 48));
  EXPECT_EQ(d.interior_text(1, 14, 48), std::string(48, ' '));
  EXPECT_EQ(d.interior_text(1, 15, 56), "    F2=Dial    F4=Manual    F10=Unload    Esc=Quit      ");
  EXPECT_FALSE(pc.cursor_visible());

  d.type("{Esc}");
  EXPECT_EQ(d.wait_for_end(), 0);
}

class ContactLines : public testing::TestWithParam<ContactLineCase> {};

TEST_P(ContactLines, ShowAsLaidOut) {
  const ContactLineCase& c = GetParam();
  DialerPc d(c.company_order ? sample_in_company_order() : sample_book());
  d.start();
  d.type(key_script(c.keys));
  EXPECT_EQ(d.interior_text(c.column, c.row, c.width), padded(c.text, static_cast<std::size_t>(c.width)));
  EXPECT_EQ(d.interior_attr(c.column, c.row), c.attr);
}

INSTANTIATE_TEST_SUITE_P(Dialer, ContactLines, testing::ValuesIn(contact_line_cases()), CaseName());

class Navigation : public testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, ShowsTheContactReached) {
  DialerPc d(sample_book());
  d.start();
  d.type(key_script(GetParam().keys));
  EXPECT_EQ(name_line(d), GetParam().shown);
  d.type("{Esc}");
  EXPECT_EQ(d.wait_for_end(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dialer, Navigation, testing::ValuesIn(navigation_cases()), CaseName());

TEST(DialerNavigation, CompanyOrderWalksTheCompanyIndex) {
  DialerPc d(sample_in_company_order());
  d.start();
  d.type("{Down}{Down}");
  EXPECT_EQ(rtrim(d.interior_text(2, 4, 54)), "Company: Megacorp International Holdings and Subsidiar");
  d.type("s");
  EXPECT_EQ(rtrim(d.interior_text(2, 4, 54)), "Company: Smith & Sons");
  d.type("{Esc}");
  EXPECT_EQ(d.wait_for_end(), 0);
}

TEST(DialerUnload, AsksAndGoesOnWhenAnsweredNo) {
  DialerPc d(sample_book());
  d.start();
  d.type("{Down}");
  auto window_before = d.pc().screen();
  auto bells = d.pc().bell_count();

  d.type("{F10}");
  ASSERT_EQ(d.pc().find_row("Unload Dialer?"), 11);
  EXPECT_EQ(d.pc().row_text(11).find("Unload Dialer?"), 34u);
  EXPECT_EQ(d.pc().row_text(12).substr(34, 12), " (Y/N) ...  ");
  EXPECT_EQ(d.pc().attr(34, 11), 0x0E);  // yellow on black
  EXPECT_EQ(d.pc().cell(33, 10), 0xDA);
  EXPECT_EQ(d.pc().cell(49, 13), 0xD9);
  EXPECT_EQ(d.pc().bell_count(), bells);  // a question does not ring

  d.type("x{Esc}q");  // only Y and N answer
  EXPECT_TRUE(d.pc().screen_contains("Unload Dialer?"));
  d.type("n");
  // Cells, attributes and cursor as before the question.
  EXPECT_EQ(d.pc().screen(), window_before) << d.pc().screen_utf8();

  d.type("{Esc}");
  EXPECT_EQ(d.wait_for_end(), 0);
}

class UnloadYes : public testing::TestWithParam<const char*> {};

TEST_P(UnloadYes, EndsTheDialer) {
  DialerPc d(sample_book());
  d.start();
  d.type(GetParam());
  EXPECT_EQ(d.wait_for_end(), 0);
  EXPECT_FALSE(d.pc().screen_contains("Quorvane Resident Dialer"));
}

INSTANTIATE_TEST_SUITE_P(Dialer, UnloadYes, testing::Values("{F10}y", "{F5}Y"));

struct AlertCase {
  const char* name;
  BookFiles files;
  bool company_order;
  bool empty_book;
  const char* text;
  int column;  // 0-based screen column of the text
};

class Alerts : public testing::TestWithParam<AlertCase> {};

TEST_P(Alerts, ShowInRedWithABellAndEndOnAnyKey) {
  const AlertCase& c = GetParam();
  AddressBook book = c.empty_book ? AddressBook() : sample_book();
  if (c.company_order) book.company_order();
  DialerPc d(book, {.files = c.files});
  auto bells = d.pc().bell_count();
  d.start();

  ASSERT_EQ(d.pc().find_row(c.text), 11) << d.pc().screen_utf8();
  EXPECT_EQ(d.pc().row_text(11).find(c.text), static_cast<std::size_t>(c.column));
  EXPECT_EQ(d.pc().row_text(12).substr(static_cast<std::size_t>(c.column), 12), " any key ...");
  EXPECT_EQ(d.pc().attr(c.column, 11), 0x4E);  // yellow on red
  EXPECT_EQ(d.pc().bell_count(), bells + 1);

  d.type("{Down}");  // any key, an arrow included
  EXPECT_EQ(d.wait_for_end(), 0);
  EXPECT_FALSE(d.pc().screen_contains(c.text));
}

INSTANTIATE_TEST_SUITE_P(Dialer, Alerts,
                         testing::Values(AlertCase{"missing_config",
                                                   {false, true, true, true},
                                                   false,
                                                   false,
                                                   "Can't find QUORV.CFG file. Unloading.. Press ",
                                                   18},
                                         AlertCase{"missing_records",
                                                   {true, false, true, true},
                                                   false,
                                                   false,
                                                   "Can't find data files. Unloading. ..Press",
                                                   20},
                                         AlertCase{"missing_name_index",
                                                   {true, true, false, true},
                                                   false,
                                                   false,
                                                   "Can't find data files. Unloading. ..Press",
                                                   20},
                                         AlertCase{"missing_company_index",
                                                   {true, true, true, false},
                                                   true,
                                                   false,
                                                   "Can't find data files. Unloading. ..Press",
                                                   20},
                                         AlertCase{"no_records", {}, false, true, "No Records Present -- Press ", 27}),
                         CaseName());

struct DataPathCase {
  const char* name;
  std::optional<std::string> qvnk;
  std::string book_folder;
  const char* directory;  // current directory when the dialer starts
  bool found;
};

class DataDirectory : public testing::TestWithParam<DataPathCase> {};

TEST_P(DataDirectory, ComesFromQvnk) {
  const DataPathCase& c = GetParam();
  DialerPc d(sample_book(), {.qvnk = c.qvnk, .book_folder = c.book_folder});
  std::filesystem::create_directories(d.drive().path() / "WORK");
  EXPECT_EQ(d.pc().run_command(std::string("CD ") + c.directory), 0);
  d.start("C:\\QVND");
  if (c.found) {
    EXPECT_EQ(name_line(d), "Alice Anderson") << d.pc().screen_utf8();
    d.type("{Esc}");
  } else {
    EXPECT_TRUE(d.pc().screen_contains("Can't find QUORV.CFG file.")) << d.pc().screen_utf8();
    d.type("x");
  }
  EXPECT_EQ(d.wait_for_end(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dialer, DataDirectory,
                         testing::Values(DataPathCase{"without_backslash", "C:\\BOOK", "BOOK", "\\", true},
                                         DataPathCase{"with_backslash", "C:\\BOOK\\", "BOOK", "\\", true},
                                         DataPathCase{"backslash_is_the_root", "\\", "", "\\WORK", true},
                                         DataPathCase{"unset_is_the_current_directory", std::nullopt, "BOOK", "\\BOOK",
                                                      true},
                                         DataPathCase{"unset_elsewhere_not_found", std::nullopt, "BOOK", "\\", false}),
                         CaseName());

// DOS lets the environment grow to 32 KiB, far more than the dialer's heap:
// QVNK is still found behind 15,000 bytes of other variables.
TEST(DialerDataDirectory, IsFoundInALargeEnvironment) {
  std::vector<std::pair<std::string, std::string>> padding;
  for (int i = 0; i < 100; ++i) padding.emplace_back("PAD" + std::to_string(i), std::string(145, 'x'));
  DialerPc d(sample_book(), {.qvnk = "C:\\BOOK", .book_folder = "BOOK", .environment_before = padding});
  d.start("C:\\QVND");  // from the root, where no book lies
  EXPECT_EQ(name_line(d), "Alice Anderson") << d.pc().screen_utf8();
  d.type("{Esc}");
  EXPECT_EQ(d.wait_for_end(), 0);
}

TEST(DialerIndexError, EndsWithStatus1AfterTheReportBelowTheUsersScreen) {
  DialerPc d(sample_book());
  d.drive().put_file("BOOK/QUORV.IDX", std::string(100, '\0'));  // shorter than its header
  EXPECT_EQ(d.pc().run_command("QVND"), 1);
  auto report = d.pc().find_row("ERROR WHILE READING FILE - Record Number 0");
  ASSERT_TRUE(report) << d.pc().screen_utf8();
  // The window is gone and the screen under it back: the command line the
  // user typed stands above the report, and no frame is left around it.
  auto command = d.pc().find_row("QVND");
  ASSERT_TRUE(command) << d.pc().screen_utf8();
  EXPECT_LT(*command, *report);
  EXPECT_NE(d.pc().cell(9, 3), 0xDA) << d.pc().screen_utf8();
  EXPECT_FALSE(d.pc().screen_contains("NOTES"));
  EXPECT_TRUE(d.pc().cursor_visible());
}

// An index whose nodes break the tree rules, in a book of two levels: the
// node check on each read finds the damage, and the report names the node.
// `damage` changes the file's bytes and gives the position it damaged.
struct DamagedNodeCase {
  const char* name;
  std::int32_t (*damage)(std::string& file);
};
void PrintTo(const DamagedNodeCase& c, std::ostream* os) { *os << c.name; }
class DamagedNodes : public testing::TestWithParam<DamagedNodeCase> {};

std::string slurp_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::int32_t long_at(const std::string& f, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, f.data() + at, 4);
  return v;
}
std::int16_t word_at(const std::string& f, std::size_t at) {
  std::int16_t v;
  std::memcpy(&v, f.data() + at, 2);
  return v;
}
void put_long(std::string& f, std::size_t at, std::int32_t v) { std::memcpy(f.data() + at, &v, 4); }

// Offsets of the entries in the key area of the node at position.
std::vector<std::size_t> entry_offsets(const std::string& f, std::int32_t position) {
  std::vector<std::size_t> out;
  std::size_t keys = static_cast<std::size_t>(position) + 10;
  for (std::size_t o = 0; o < static_cast<std::size_t>(word_at(f, position + 4));
       o += 9 + std::strlen(f.data() + keys + o + 8))
    out.push_back(o);
  return out;
}

// The last leaf, which End reads.
std::int32_t last_leaf(const std::string& f) { return long_at(f, 10 + entry_offsets(f, 0).back()); }

INSTANTIATE_TEST_SUITE_P(
    Dialer, DamagedNodes,
    testing::Values(
        DamagedNodeCase{"leaf_key_without_its_nul",
                        [](std::string& f) {
                          std::int32_t leaf = last_leaf(f);
                          std::size_t keys = static_cast<std::size_t>(leaf) + 10;
                          std::size_t last = entry_offsets(f, leaf).back();
                          for (std::size_t i = last + 8; i < static_cast<std::size_t>(word_at(f, leaf + 4)); ++i)
                            f[keys + i] = 'X';
                          return leaf;
                        }},
        DamagedNodeCase{"leaf_entry_with_a_child",
                        [](std::string& f) {
                          std::int32_t leaf = last_leaf(f);
                          put_long(f, leaf + 10 + entry_offsets(f, leaf)[1], 1030);
                          return leaf;
                        }},
        DamagedNodeCase{"leaf_used_cutting_an_entry_short",
                        [](std::string& f) {
                          std::int32_t leaf = last_leaf(f);
                          std::int16_t used = static_cast<std::int16_t>(entry_offsets(f, leaf).back() + 5);
                          std::memcpy(f.data() + leaf + 4, &used, 2);
                          return leaf;
                        }},
        DamagedNodeCase{"root_entry_without_a_child",
                        [](std::string& f) {
                          put_long(f, 10 + entry_offsets(f, 0).back(), -1);
                          return 0;
                        }}),
    [](const testing::TestParamInfo<DamagedNodeCase>& info) { return std::string(info.param.name); });

TEST_P(DamagedNodes, EndTheDialerWithTheReportNamingTheNode) {
  DialerPc d(generated_book(300));
  const auto path = d.drive().path() / "BOOK" / "QUORV.IDX";
  std::string file = slurp_file(path);
  ASSERT_GT(word_at(file, 1028), 1) << "the book's index has one level";
  const std::int32_t position = GetParam().damage(file);
  d.drive().put_file("BOOK/QUORV.IDX", file);
  const std::string report = "ERROR WHILE READING FILE - Record Number " + std::to_string(position);
  if (position == 0) {
    EXPECT_EQ(d.pc().run_command("QVND"), 1);
  } else {
    d.start();
    EXPECT_FALSE(d.pc().screen_contains(report));
    d.type("{End}");
    EXPECT_EQ(d.wait_for_end(), 1);
  }
  EXPECT_TRUE(d.pc().screen_contains(report)) << d.pc().screen_utf8();
}

// The dialer only reads the book: a book on read-only media browses.
TEST(DialerReadOnlyBook, Browses) {
  DialerPc d(sample_book());
  for (const char* name : {"QUORV.CFG", "QUORV.DAT", "QUORV.IDX", "QUORV.CDX"})
    std::filesystem::permissions(d.drive().path() / "BOOK" / name, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  d.start();
  EXPECT_EQ(name_line(d), "Alice Anderson") << d.pc().screen_utf8();
  d.type("{End}{Home}");
  EXPECT_EQ(name_line(d), "Alice Anderson");
  d.type("{Esc}");
  EXPECT_EQ(d.wait_for_end(), 0);
}

// QUORV.DAT damaged under a sound index: the second contact's record (the
// one Down reaches) is missing or cut short. The dialer says so and shows
// nothing of the contact before.
struct DamagedRecordCase {
  const char* name;
  std::size_t data_bytes;  // QUORV.DAT is cut to this length
};

class DamagedRecords : public testing::TestWithParam<DamagedRecordCase> {};

TEST_P(DamagedRecords, AreReportedAndShowNoStaleContact) {
  AddressBook book;
  FixtureContact first{.name1 = "Ann", .name2 = "First", .company = "Acme"};
  first.numbers[0] =
      "   "
      "     "
      "      "
      "5551234";
  first.notes = "first notes";
  book.add(first).add({.name1 = "Ben", .name2 = "Second"});
  DialerPc d(book);
  auto data = d.drive().path() / "BOOK" / "QUORV.DAT";
  std::filesystem::resize_file(data, GetParam().data_bytes);
  d.start();
  ASSERT_EQ(name_line(d), "Ann First");

  d.type("{Down}");
  ASSERT_EQ(d.pc().find_row("Can't read this contact. Press "), 11) << d.pc().screen_utf8();
  d.type("x");
  EXPECT_EQ(name_line(d), "<blank>") << d.pc().screen_utf8();
  EXPECT_FALSE(d.pc().screen_contains("555-1234"));
  EXPECT_FALSE(d.pc().screen_contains("first notes"));

  d.type("{Up}");  // the sound contact before it shows again
  EXPECT_EQ(name_line(d), "Ann First");
  d.type("{Esc}");
  EXPECT_EQ(d.wait_for_end(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dialer, DamagedRecords,
                         testing::Values(DamagedRecordCase{"entry_past_the_end", sizeof(ContactRecord)},
                                         DamagedRecordCase{"record_cut_short", sizeof(ContactRecord) + 200}),
                         CaseName());

// QUORV.CFG read in text mode over the built-in defaults.
class DamagedConfig : public testing::TestWithParam<ConfigBytesCase> {};

TEST_P(DamagedConfig, IsReadAsTextOverTheDefaults) {
  const ConfigBytesCase& c = GetParam();
  DialerPc d(sample_book());
  d.drive().put_file("BOOK/QUORV.CFG", c.file());
  d.start();
  EXPECT_EQ(name_line(d), c.first_shown) << d.pc().screen_utf8();
  d.type("{Esc}");
  EXPECT_EQ(d.wait_for_end(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dialer, DamagedConfig, testing::ValuesIn(config_bytes_cases()), CaseName());

TEST(DialerKeys, WaitingForAKeyGivesTheDosIdleInterrupt) {
  DialerPc d(sample_book());
  d.drive().put_file("IDLE.COM", vpc::testing::kIdleCounterCom);
  ASSERT_EQ(d.pc().run_command("IDLE.COM"), 0);
  std::uint32_t count_at = d.pc().vector_segment(0x28) * 16u + vpc::testing::kIdleCountOffset;
  d.start();
  ASSERT_EQ(name_line(d), "Alice Anderson");
  std::uint16_t before = d.pc().memory().read16(count_at);
  d.pc().wait(0.5);
  EXPECT_GT(d.pc().memory().read16(count_at), before);
  d.type("{Esc}");
  EXPECT_EQ(d.wait_for_end(), 0);
}

// The stand-in answers the registration with AX = 0 (accepted), or with
// FFFFh when its answer word is patched.
struct RegistrationAnswer {
  const char* name;
  std::uint16_t ax;
  int exit_code;
};

class DialerWithLoader : public testing::TestWithParam<RegistrationAnswer> {};

TEST_P(DialerWithLoader, PrintsItsBannerRegistersOnceAndEndsWithTheAnswer) {
  DialerPc d(sample_book());
  std::string loader = vpc::testing::kLoaderStandInCom;
  loader[vpc::testing::kLoaderAnswerAt] = static_cast<char>(GetParam().ax & 0xFF);
  loader[vpc::testing::kLoaderAnswerAt + 1] = static_cast<char>(GetParam().ax >> 8);
  d.drive().put_file("LOADER.COM", loader);
  ASSERT_EQ(d.pc().run_command("LOADER.COM"), 0);
  std::uint32_t counts_at = d.pc().vector_segment(0x2F) * 16u + vpc::testing::kLoaderCountsOffset;

  EXPECT_EQ(d.pc().run_command("QVND"), GetParam().exit_code);
  EXPECT_NE(d.pc().captured_output().find("Loading Quorvane Resident Dialer, Hotkey is ALT .\r\n"), std::string::npos)
      << d.pc().captured_output();
  EXPECT_FALSE(d.pc().screen_contains("NOTES"));
  EXPECT_GE(d.pc().memory().read8(counts_at), 1);      // the install check
  EXPECT_EQ(d.pc().memory().read8(counts_at + 1), 1);  // one registration
  EXPECT_EQ(d.pc().memory().read8(counts_at + 2), 0);  // no unload request
}

INSTANTIATE_TEST_SUITE_P(Answers, DialerWithLoader,
                         testing::Values(RegistrationAnswer{"Accepted", 0x0000, 0},
                                         RegistrationAnswer{"Refused", 0xFFFF, 255}),
                         [](const auto& info) { return std::string(info.param.name); });

// KEYSNAP paints the screen, types the keys, runs the dialer and compares
// every cell, attribute and the cursor afterwards.
class ScreenRestored : public testing::TestWithParam<const char*> {};

TEST_P(ScreenRestored, AfterThePopUpEnds) {
  DialerPc d(sample_book());
  EXPECT_EQ(d.pc().run_command(std::string("KEYSNAP RESULT.TXT QVND.000 ") + GetParam()), 0);
  EXPECT_EQ(d.drive().read_file("RESULT.TXT"), "exit 0\r\nkeys left 0\r\nscreen restored\r\ncursor restored\r\n");
}

INSTANTIATE_TEST_SUITE_P(Dialer, ScreenRestored, testing::Values("down down end home s esc", "f10 n esc", "f10 y"));

}  // namespace
}  // namespace qvn::test

#ifdef QVN_SAMPLE_BOOK_DIR
namespace qvn::test {
namespace {

// The address book the project ships, made by qvnbook from examples/.
class SampleBook : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"QUORV.CFG", "QUORV.DAT", "QUORV.IDX", "QUORV.CDX"})
      std::filesystem::copy_file(std::filesystem::path(QVN_SAMPLE_BOOK_DIR) / name, d_.drive().path() / "BOOK" / name,
                                 std::filesystem::copy_options::overwrite_existing);
  }
  DialerPc d_{AddressBook(), {.files = {false, false, false, false}}};
};

TEST_F(SampleBook, IsBrowsedAndTheScreenComesBack) {
  EXPECT_EQ(d_.pc().run_command("KEYSNAP RESULT.TXT QVND.000 down down end up home m pgdn esc"), 0);
  EXPECT_EQ(d_.drive().read_file("RESULT.TXT"), "exit 0\r\nkeys left 0\r\nscreen restored\r\ncursor restored\r\n");
  // Its configuration asks for a call log, which the pop-up opens (creating it).
  EXPECT_TRUE(d_.drive().has_file("BOOK/QUORV.LOG"));
}

TEST_F(SampleBook, ShowsItsFirstContactAndItsLastAfterEnd) {
  d_.start();
  std::string first = name_line(d_);
  EXPECT_FALSE(first.empty()) << d_.pc().screen_utf8();
  EXPECT_FALSE(d_.pc().screen_contains("Can't find"));
  d_.type("{End}");
  EXPECT_NE(name_line(d_), first);
  d_.type("{Home}");
  EXPECT_EQ(name_line(d_), first);
  d_.type("{Esc}");
  EXPECT_EQ(d_.wait_for_end(), 0);
}

}  // namespace
}  // namespace qvn::test
#endif
