#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "test_support.h"
#include "tools/qvnbook/address_book.h"

namespace qvnbook {
namespace {

TEST(SampleBook, IsSoundAndCoversWhatTheDialerShows) {
  const AddressBook book(QVN_SAMPLE_BOOK_DIR);
  EXPECT_EQ(book.check(), std::vector<std::string>{});

  const auto contacts = book.in_order(BrowseOrder::name);
  EXPECT_GE(contacts.size(), 55u);
  std::set<char> first_letters, pre, post;
  std::set<std::string> keys;
  bool equal_keys = false, long_name = false, notes_47 = false, long_word = false;
  for (const auto& c : contacts) {
    first_letters.insert(c.key[0]);
    equal_keys |= !keys.insert(c.key).second;
    long_name |= std::strlen(c.contact.name1) == 14 && std::strlen(c.contact.name2) == 33;
    const std::string notes = c.contact.notes;
    notes_47 |= notes.size() == 47;
    std::size_t word = 0;
    for (char ch : notes) word = ch == ' ' ? 0 : word + 1, long_word |= word >= 47;
    for (int n = 0; n < 4; ++n) {
      pre.insert(c.contact.pre[n][0]);
      post.insert(c.contact.post[n][0]);
    }
  }
  EXPECT_GE(first_letters.size(), 20u);
  EXPECT_TRUE(equal_keys);
  EXPECT_TRUE(long_name);
  EXPECT_TRUE(notes_47);
  EXPECT_TRUE(long_word);
  EXPECT_EQ(pre, (std::set<char>{' ', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'Z'}));
  EXPECT_EQ(post, (std::set<char>{' ', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Z'}));
}

}  // namespace
}  // namespace qvnbook
