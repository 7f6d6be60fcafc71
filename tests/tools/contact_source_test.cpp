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
  const auto contacts = read_csv(text, Charset::utf8);
  ASSERT_EQ(contacts.size(), 3u);
  EXPECT_EQ(contacts[0].get(Field::notes), "Call, then \"wait\"");
  EXPECT_EQ(contacts[0].get(Field::company), "Bluefinch");
  EXPECT_EQ(contacts[0].get(Field::name1), "Bruno");
  EXPECT_EQ(contacts[0].get(Field::number1), "555-0123");
  EXPECT_EQ(contacts[0].get(Field::ext1), "");  // a column the header does not name
  EXPECT_EQ(contacts[1].get(Field::notes), "two\r\nlines");
  EXPECT_EQ(contacts[2].get(Field::company), "Zed & Co");
  EXPECT_EQ(contacts[2].get(Field::name1), "Zo\x89");  // e with diaeresis in code page 437
  EXPECT_EQ(contacts[2].origin(Field::name1).line, 7);  // after the value that spans lines 4 and 5
  EXPECT_EQ(contacts[2].origin(Field::name1).column, "name1");
}

TEST(CsvSource, ReportsTheLineOfEachFault) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"name1,phone\nAda,1\n", "line 1: unknown column \"phone\""},
      {"name1,NAME1\nAda,Ada\n", "line 1: the column \"NAME1\" is named twice"},
      {"name1,notes\nAda,ok\nBea,\"open\nstill open\n", "line 3: a quoted value is not closed"},
      {"name1,notes\nAda,\"x\"y\n", "line 2: a closing quote must be followed"},
      {"name1\nAda,extra\n", "line 2: 2 values, but the header names 1 column"},
      {"name1,company\nAda,Caf\xC3\xA9 \xE2\x82\xAC\n", "line 2, company: the character \xE2\x82\xAC (U+20AC)"},
      {"name1\n\xFF\xFE\n", "line 2, name1: not valid UTF-8"},
      {"", "the file has no header row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message = error_of([&] { read_csv(c.text, Charset::utf8); });
    EXPECT_EQ(message.substr(0, std::strlen(c.expected)), c.expected) << message;
  }
}

TEST(CsvSource, Cp437FilesAreTakenAsTheyStand) {
  const auto contacts = read_csv("name1\nM\x81ller\n", Charset::cp437);
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].get(Field::name1), "M\x81ller");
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
  EXPECT_EQ(c.get(Field::number1), "+49 30 1234567");
  EXPECT_EQ(c.get(Field::label1), "Work");
  EXPECT_EQ(c.get(Field::number2), "555-0191");
  EXPECT_EQ(c.get(Field::label2), "Cell");
  EXPECT_EQ(c.get(Field::label3), "");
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
  EXPECT_EQ(contacts[0].get(Field::name1), "Jos\x82");
  EXPECT_EQ(contacts[0].get(Field::name2), "Jim\x82nez");
  EXPECT_EQ(contacts[0].get(Field::number1), "+34 91 5550261");
  EXPECT_EQ(contacts[0].get(Field::ext1), "42");
  EXPECT_EQ(contacts[0].get(Field::label1), "Home");
  EXPECT_EQ(contacts[0].get(Field::number2), "5550262");
  EXPECT_EQ(contacts[0].get(Field::label2), "Fax");
  EXPECT_EQ(contacts[0].get(Field::label3), "Pager");
  // A company's card repeats the company as its formatted name.
  EXPECT_EQ(contacts[1].get(Field::name1), "");
  EXPECT_EQ(contacts[1].get(Field::company), "Harbor Light Taxi");
}

TEST(VcardSource, ReportsTheLineOfEachFault) {
  const std::string four_tels = "TEL:1\nTEL:2\nTEL:3\nTEL:4\n";
  const struct {
    std::string text;
    const char* expected;
  } cases[] = {
      {"BEGIN:VCARD\nVERSION:2.1\nEND:VCARD\n", "line 2: vCard version \"2.1\" is not read"},
      {"BEGIN:VCARD\nVERSION:3.0\nFN:Ana \xE2\x82\xAC\nEND:VCARD\n", "line 3: the character"},
      {"BEGIN:VCARD\nFN:A\n" + four_tels + "TEL:5\nEND:VCARD\n", "line 7: a contact has at most four numbers"},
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
