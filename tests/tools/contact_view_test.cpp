#include "tools/qvnbook/contact_view.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace qvnbook {
namespace {

using testing::record;

TEST(ContactView, LaysOutAContactAsTheDialerWindowDoes) {
  const ContactRecord r = record({{Field::name1, "Ada"},
                                  {Field::name2, "Quill"},
                                  {Field::company, "Quill Maps"},
                                  {Field::number1, "212 555-1234"},
                                  {Field::ext1, "12"},
                                  {Field::label1, "Work"},
                                  {Field::pre1, "A"},
                                  {Field::post1, "I"},
                                  {Field::number2, "12345"},
                                  {Field::label2, "Lab"},
                                  {Field::pre2, "Z"},
                                  {Field::number4, "1 800 555 1234"},
                                  {Field::label4, "Home"},
                                  {Field::post4, "P"},
                                  {Field::notes, "The quick brown fox jumps over the lazy dog and cat"}});
  const std::vector<std::string> expected = {
      " Name  Ada Quill",
      "                                                 P/P",
      " #1                 212 555-1234 Ext 12 Work     A/I",
      " #2                       12-345 Ext  Lab        Z/",
      " #3                              Ext              /",
      " #4              1 800 555 1-234 Ext  Home        /P",
      "",
      "                         NOTES",
      "The quick brown fox jumps over the lazy dog",
      "and cat",
      "",
  };
  EXPECT_EQ(contact_view(r, BrowseOrder::name), expected);
  auto by_company = expected;
  by_company[0] = " Company: Quill Maps";
  EXPECT_EQ(contact_view(r, BrowseOrder::company), by_company);
}

TEST(ContactView, NameLineFallsBackToCompanyOrName) {
  const ContactRecord company_only = record({{Field::company, "Bluefinch Bakery"}});
  const ContactRecord name_only = record({{Field::name1, "Lena"}, {Field::name2, "Okafor"}});
  EXPECT_EQ(contact_view(company_only, BrowseOrder::name).front(), " Name  Bluefinch Bakery");
  EXPECT_EQ(contact_view(name_only, BrowseOrder::company).front(), " Name: Lena Okafor");

  ContactRecord blank = name_only;
  blank.name1[0] = blank.name2[0] = '\0';
  EXPECT_EQ(contact_view(blank, BrowseOrder::name).front(), " Name  <blank>");
  EXPECT_EQ(contact_view(blank, BrowseOrder::company).front(), " <blank>");
}

TEST(ContactView, NotesWrapAtWordsWithinFortySevenColumns) {
  const struct {
    std::string notes;
    std::vector<std::string> lines;
  } cases[] = {
      {"Prefers calls after six; ask for the back door.", {"Prefers calls after six; ask for the back door."}},
      // the word that would reach column 48 moves whole; the blank before it goes too
      {"The quick brown fox jumps over the lazy dog and cat",
       {"The quick brown fox jumps over the lazy dog", "and cat"}},
      // a word of more than 47 characters keeps only what follows its last move
      {std::string(50, 'x') + " y", {"", "", "xxx y"}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notes);
    EXPECT_EQ(wrap_notes(c.notes), c.lines);
  }
}

}  // namespace
}  // namespace qvnbook
