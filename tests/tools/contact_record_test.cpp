#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"
#include "tools/qvnbook/book_error.h"

namespace qvnbook {
namespace {

using testing::record;

TEST(ContactRecord, KeysAreUpperCaseFromNamesOrCompany) {
  struct Case {
    const char* name1;
    const char* name2;
    const char* company;
    const char* name_key;
    const char* company_key;
  };
  const Case cases[] = {
      {"John", "Smith", "Smith & Sons", "SMITH,JOHN", "SMITH & SONS"},
      {"john ", " smith", "", "SMITH,JOHN", "SMITH,JOHN"},
      {"", "", "Bluefinch Bakery", "BLUEFINCH BAKERY", "BLUEFINCH BAKERY"},
      {"Archibald", "", "", "ARCHIBALD", "ARCHIBALD"},
      // Accented letters are keyed under their base letter.
      {"", "M\xC3\xBCller", "", "MULLER", "MULLER"},
      {"\xC3\x86sa",
       "\xC3\x96"
       "berg",
       "\xC3\x91"
       "and\xC3\xBA",
       "OBERG,AESA", "NANDU"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name_key);
    const ContactRecord r = record({{Field::name1, c.name1}, {Field::name2, c.name2}, {Field::company, c.company}});
    EXPECT_EQ(name_key(r), c.name_key);
    EXPECT_EQ(company_key(r), c.company_key);
  }
}

TEST(ContactRecord, KeyIsCutAt99Bytes) {
  // The record's fields cannot hold a longer key, so build one by hand.
  ContactRecord r = record({{Field::company, "x"}});
  std::memset(r.name1, 'a', 14);
  r.name1[14] = '\0';
  std::memset(r.name2, 'b', 33);
  r.name2[33] = '\0';
  std::memset(r.company, 'c', 120);
  EXPECT_EQ(name_key(r), std::string(33, 'B') + "," + std::string(14, 'A'));
  EXPECT_EQ(company_key(r), std::string(99, 'C'));
}

TEST(ContactRecord, LaysTextsOutNulTerminatedWithZeroReservedBytes) {
  const ContactRecord r = record({{Field::name1, "Ada"},
                                  {Field::name2, "Quill"},
                                  {Field::number1, "212 555-1234"},
                                  {Field::ext1, "12"},
                                  {Field::label1, "Work"},
                                  {Field::pre1, "b"},
                                  {Field::post1, "k"},
                                  {Field::pre2, "Z"},
                                  {Field::notes, "line one\r\nline two"}});
  const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(bytes[i], 0) << i;
  for (int i = 522; i < 536; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_STREQ(r.name1, "Ada");
  EXPECT_EQ(r.name1[14], '\0');
  EXPECT_STREQ(r.number[0], "        212   5551234");
  EXPECT_STREQ(r.number[1], std::string(21, ' ').c_str());
  EXPECT_STREQ(r.ext[0], "12");
  EXPECT_STREQ(r.label[0], "Work");
  EXPECT_STREQ(r.pre[0], "B");
  EXPECT_STREQ(r.post[0], "K");
  EXPECT_STREQ(r.pre[1], "Z");
  EXPECT_STREQ(r.pre[2], " ");  // none: a blank keeps the P/P column in place
  EXPECT_STREQ(r.notes, "line one line two");
}

TEST(ContactRecord, ErrorsNameTheLineAndTheColumn) {
  struct Case {
    Field field;
    std::string value;
    const char* expected;
  };
  const Case cases[] = {
      {Field::name1, std::string(15, 'a'), "line 7, name1: "},
      {Field::name2, std::string(34, 'b'), "line 7, name2: "},
      {Field::company, std::string(46, 'c'), "line 7, company: "},
      {Field::label3, "Mobile", "line 7, label3: "},
      {Field::ext2, "12345", "line 7, ext2: "},
      {Field::notes, std::string(107, 'n'), "line 7, notes: "},
      {Field::number4, "555 12345678", "line 7, number4: "},
      {Field::pre1, "K", "line 7, pre1: "},
      {Field::post2, "A", "line 7, post2: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(field_name(c.field));
    auto f = testing::fields({{Field::name1, "Ada"}}, 7);
    f.set(c.field, c.value, {7, std::string(field_name(c.field))});
    try {
      make_record(f);
      ADD_FAILURE() << "accepted";
    } catch (const BookError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(c.expected)), c.expected) << e.what();
    }
  }
}

TEST(ContactRecord, LongestTextsFitTheirFields) {
  const ContactRecord r = record({{Field::name1, std::string(14, 'a')},
                                  {Field::name2, std::string(33, 'b')},
                                  {Field::company, std::string(45, 'c')},
                                  {Field::notes, std::string(106, 'n')}});
  EXPECT_EQ(std::strlen(r.name1), 14u);
  EXPECT_EQ(std::strlen(r.name2), 33u);
  EXPECT_EQ(std::strlen(r.company), 45u);
  EXPECT_EQ(std::strlen(r.notes), 106u);
}

TEST(ContactRecord, ContactWithoutNameOrCompanyIsRefused) {
  EXPECT_THROW(record({{Field::number1, "5551234"}}), BookError);
}

}  // namespace
}  // namespace qvnbook
