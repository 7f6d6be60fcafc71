#include "tools/qvnbook/contact_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tools/qvnbook/book_error.h"

namespace qvnbook {
namespace {

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const BookError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(CsvSource, MapsHeaderColumnsInAnyOrderAndCaseAndReadsQuotedValues) {
  const std::string text =
      "NOTES,Company,name2,Name1,number1\r\n"
      "\"Call, then \"\"wait\"\"\",Bluefinch,Baptiste,Bruno,555-0123\r\n"
      "\r\n"
      "\"two\r\nlines\",,Okafor,Lena,\r\n"
      ",,,,\r\n"
      "plain , \"Zed & Co\" ,Zed,Zo\xC3\xAB\n";
  const auto contacts = read_csv(text);
  ASSERT_EQ(contacts.size(), 3u);
  EXPECT_EQ(contacts[0].get(Field::notes), "Call, then \"wait\"");
  EXPECT_EQ(contacts[0].get(Field::company), "Bluefinch");
  EXPECT_EQ(contacts[0].get(Field::name1), "Bruno");
  EXPECT_EQ(contacts[0].get(Field::number1), "555-0123");
  EXPECT_EQ(contacts[0].get(Field::ext1), "");  // a column the header does not name
  EXPECT_EQ(contacts[1].get(Field::notes), "two\r\nlines");
  EXPECT_EQ(contacts[2].get(Field::company), "Zed & Co");
  EXPECT_EQ(contacts[2].get(Field::name1), "Zo\xC3\xAB");
  EXPECT_EQ(contacts[2].origin(Field::name1).line, 7);  // after the value that spans lines 4 and 5
  EXPECT_EQ(contacts[2].origin(Field::name1).column, "name1");
}

TEST(CsvSource, ReportsTheLineOfEachFault) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"name1,email\nAda,1\n", "line 1: unknown column \"email\""},
      {"name1,NAME1\nAda,Ada\n", "line 1: the column \"NAME1\" is named twice"},
      {"name1,notes\nAda,ok\nBea,\"open\nstill open\n", "line 3: a quoted value is not closed"},
      {"name1,notes\nAda,\"x\"y\n", "line 2: a closing quote must be followed"},
      {"name1\nAda,extra\n", "line 2: 2 values, but the header names 1 column"},
      {"name1\n\xFF\xFE\n", "line 2: not valid UTF-8; give the file's character set with --charset: cp1252"},
      {"", "the file has no header row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message = error_of([&] { read_csv(c.text); });
    EXPECT_EQ(message.substr(0, std::strlen(c.expected)), c.expected) << message;
  }
}

TEST(CsvSource, AHeaderThatNamesNoKnownColumnIsRefusedAlsoWhenLenient) {
  // Otherwise another kind of file imports as an empty book, reported as done.
  EXPECT_NE(
      error_of([] { CsvReader(TextInput::from_bytes("foo,bar\n1,2\n"), false); }).find("line 1: no column of the header is one qvnbook knows"),
      std::string::npos);
}

TEST(CsvSource, Cp437AndLatin1FilesAreReadByTheirCharset) {
  EXPECT_EQ(read_csv("name1\nM\x81ller\n", "cp437").at(0).get(Field::name1), "M\xC3\xBCller");
  EXPECT_EQ(read_csv("name1\nM\xFCller\n", "latin1").at(0).get(Field::name1), "M\xC3\xBCller");
}

TEST(CsvSource, ReadsTheColumnsOfPhoneAndMailExports) {
  const std::string text =
      "First Name,Last Name,E-mail Address,Organization 1 - Name,Mobile Phone,Business Fax,"
      "Phone 1 - Type,Phone 1 - Value\n"
      "Ada,Quill,ada@example.org,Quill Maps,555-0101,555-0102,Home,555-0103 ::: 555-0104\n";
  CsvReader reader(TextInput::from_bytes(text), false);
  EXPECT_EQ(reader.notes().ignored_columns, std::vector<std::string>{"E-mail Address"});
  std::optional<ContactFields> c(std::in_place);
  ASSERT_TRUE(reader.next(*c));
  EXPECT_EQ(c->get(Field::name1), "Ada");
  EXPECT_EQ(c->get(Field::name2), "Quill");
  EXPECT_EQ(c->get(Field::company), "Quill Maps");
  std::vector<std::pair<std::string, std::string>> numbers;
  for (const auto& n : c->more_numbers()) numbers.emplace_back(n.number, n.label);
  EXPECT_EQ(numbers, (std::vector<std::pair<std::string, std::string>>{
                         {"555-0101", "Cell"}, {"555-0102", "Fax"}, {"555-0103", "Home"}, {"555-0104", "Home"}}));
  EXPECT_FALSE(reader.next(*c));
  EXPECT_NE(error_of([&] { CsvReader(TextInput::from_bytes(text), true); }).find("unknown column \"E-mail Address\""), std::string::npos);
}

TEST(VcardSource, ReadsVersion3WithFoldedLinesAndEscapes) {
  const std::string text =
      "BEGIN:VCARD\r\n"
      "VERSION:3.0\r\n"
      "N:Gallagher;Gideon;;;\r\n"
      "FN:Gideon Gallagher\r\n"
      "ORG:Greywater Plumbing;Accounts\r\n"
      "TEL;TYPE=WORK,VOICE:+49 30 1234567\r\n"
      "TEL;TYPE=CELL:555-0191\r\n"
      "TEL:555 0192\r\n"
      "NOTE:Berlin office\\, six hours ahead\\; call early.\\nA long\r\n"
      "  folded tail with a back\\\\slash\r\n"
      "END:VCARD\r\n";
  const auto contacts = read_vcard(text);
  ASSERT_EQ(contacts.size(), 1u);
  const ContactFields& c = contacts[0];
  EXPECT_EQ(c.get(Field::name1), "Gideon");
  EXPECT_EQ(c.get(Field::name2), "Gallagher");
  EXPECT_EQ(c.get(Field::company), "Greywater Plumbing");
  ASSERT_EQ(c.more_numbers().size(), 3u);
  EXPECT_EQ(c.more_numbers()[0].number, "+49 30 1234567");
  EXPECT_EQ(c.more_numbers()[0].label, "Work");
  EXPECT_EQ(c.more_numbers()[1].number, "555-0191");
  EXPECT_EQ(c.more_numbers()[1].label, "Cell");
  EXPECT_EQ(c.more_numbers()[2].label, "");
  EXPECT_EQ(c.get(Field::notes), "Berlin office, six hours ahead; call early.\nA long folded tail with a back\\slash");
  EXPECT_EQ(c.origin(Field::notes).line, 9);
}

TEST(VcardSource, ReadsVersion4WithTelUrisAndFormattedNames) {
  const std::string text =
      "BEGIN:VCARD\n"
      "VERSION:4.0\n"
      "FN:Jos\xC3\xA9 Jim\xC3\xA9nez\n"
      "TEL;VALUE=uri;TYPE=\"voice,home\":tel:+34-91-555-0261;ext=42\n"
      "TEL;TYPE=fax;PREF=1:tel:555-0262\n"
      "item1.TEL;TYPE=x-pager:555 0263\n"
      "END:VCARD\n"
      "BEGIN:VCARD\n"
      "VERSION:4.0\n"
      "FN:Harbor Light Taxi\n"
      "ORG:Harbor Light Taxi\n"
      "TEL:5550221\n"
      "END:VCARD\n";
  const auto contacts = read_vcard(text);
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts[0].get(Field::name1), "Jos\xC3\xA9");
  EXPECT_EQ(contacts[0].get(Field::name2), "Jim\xC3\xA9nez");
  const auto& numbers = contacts[0].more_numbers();
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_EQ(numbers[0].number, "+34 91 5550261");
  EXPECT_EQ(numbers[0].extension, "42");
  EXPECT_EQ(numbers[0].label, "Home");
  EXPECT_EQ(numbers[1].number, "5550262");
  EXPECT_EQ(numbers[1].label, "Fax");
  EXPECT_EQ(numbers[2].label, "Pager");
  // A company's card repeats the company as its formatted name.
  EXPECT_EQ(contacts[1].get(Field::name1), "");
  EXPECT_EQ(contacts[1].get(Field::company), "Harbor Light Taxi");
}

TEST(VcardSource, ReadsVersion21WithQuotedPrintableValuesAndBareTypes) {
  const std::string text =
      "BEGIN:VCARD\r\n"
      "VERSION:2.1\r\n"
      "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
      "ORG;CHARSET=ISO-8859-1:M\xFCller & S\xF6hne\r\n"
      "TEL;CELL;PREF:+49 170 5550123\r\n"
      "NOTE;ENCODING=QUOTED-PRINTABLE:first line=0D=0Asecond =\r\n"
      "half=\r\n"
      " and the rest\r\n"
      "END:VCARD\r\n";
  const auto contacts = read_vcard(text);
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].get(Field::name2), "M\xC3\xBCller");
  EXPECT_EQ(contacts[0].get(Field::name1), "J\xC3\xBCrgen");
  EXPECT_EQ(contacts[0].get(Field::company), "M\xC3\xBCller & S\xC3\xB6hne");
  ASSERT_EQ(contacts[0].more_numbers().size(), 1u);
  EXPECT_EQ(contacts[0].more_numbers()[0].label, "Cell");
  EXPECT_EQ(contacts[0].get(Field::notes), "first line\r\nsecond half and the rest");
}

TEST(VcardSource, ReportsTheLineOfEachFault) {
  const std::string four_tels = "TEL:1\nTEL:2\nTEL:3\nTEL:4\n";
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {"BEGIN:VCARD\nVERSION:5.0\nEND:VCARD\n", "line 2: vCard version \"5.0\" is not read"},
      {"BEGIN:VCARD\nFN:\xC3\n" + four_tels + "END:VCARD\n", "line 2: not valid UTF-8"},
      {"FN:A\n", "line 1: a property outside BEGIN:VCARD"},
      {"BEGIN:VCARD\nFN:A\n", "the last vCard has no END:VCARD"},
      {"BEGIN:VCARD\nno colon here\nEND:VCARD\n", "line 2: \"no colon here\" is not a vCard property"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message = error_of([&] { read_vcard(c.text); });
    EXPECT_EQ(message.substr(0, std::strlen(c.expected)), c.expected) << message;
  }
}

TEST(SourceFormat, IsTakenFromTheContentBeforeTheExtension) {
  EXPECT_EQ(detect_format("phone.csv", "\xEF\xBB\xBF\r\nbegin:vcard\r\n"), SourceFormat::vcard);
  EXPECT_EQ(detect_format("PHONE.VCF", ""), SourceFormat::vcard);
  EXPECT_EQ(detect_format("export.txt", "name1,name2\n"), SourceFormat::csv);
}

}  // namespace
}  // namespace qvnbook
