// The cursor: stepping both ways, the ends, and searching by key.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "btree/index.h"
#include "fixture.h"

namespace qvn::test {
namespace {

// An index of `count` 100-byte entries "K000..." to "K<count-1>...",
// inserted in a shuffled order; data is the number.
class Tree {
 public:
  // The fixed seed gives the same insertion order on each run, so a failure can be repeated. A
  // count of 0 leaves an open, empty index.
  Tree(int count, int duplicates = 0) {
    path_ = dir_.file("T.IDX");
    index_create(path_.c_str(), &h_, duplicates);
    std::vector<int> order(count);
    for (int i = 0; i < count; i++) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int i : order) {
      IndexEntry e = make_entry(key(i), i);
      EXPECT_EQ(index_insert(&e, &h_), 1);
    }
    // Number order is key order here because key() pads to three digits; that holds for counts up
    // to 1000.
    for (int i = 0; i < count; i++) keys_.push_back(key(i));
  }
  // The destructor's body runs before the members go, so the file is closed before dir_ deletes
  // it.
  ~Tree() { index_close(&h_); }
  static std::string key(int i) {
    char digits[8];
    snprintf(digits, sizeof digits, "K%03d", i);
    return key_of_size(digits, 100);
  }
  IndexHandle* handle() { return &h_; }
  const std::vector<std::string>& keys() const { return keys_; }
  const std::string& path() const { return path_; }

 private:
  ScratchDir dir_;
  std::string path_;
  IndexHandle h_{};
  std::vector<std::string> keys_;
};

TEST(Cursor, AnEmptyIndexGivesMinus2BothWays) {
  Tree t(0);
  IndexEntry e = make_entry("UNTOUCHED", 5);
  index_before_first(t.handle());
  EXPECT_EQ(index_next(&e, t.handle()), -2);
  EXPECT_EQ(t.handle()->path[t.handle()->level].offset, 0);  // after the last
  EXPECT_EQ(index_prev(&e, t.handle()), -2);
  // A step that finds no entry must leave the caller's buffer as it was.
  EXPECT_STREQ(e.key, "UNTOUCHED");
  EXPECT_EQ(e.data, 5);
}

class CursorOverHeights : public ::testing::TestWithParam<int> {};

// 8 entries fit the root; 40 make two levels; 150 make three.
INSTANTIATE_TEST_SUITE_P(Sizes, CursorOverHeights, ::testing::Values(8, 40, 150),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "_entries";
                         });

TEST_P(CursorOverHeights, StepsVisitEveryEntryOnceInKeyOrderBothWays) {
  Tree t(GetParam());
  // Comparing whole lists catches a skipped, repeated or misplaced entry at once, including those
  // held in inner nodes.
  EXPECT_EQ(keys_forward(t.handle()), t.keys());
  std::vector<std::string> back(t.keys().rbegin(), t.keys().rend());
  EXPECT_EQ(keys_backward(t.handle()), back);
}

TEST_P(CursorOverHeights, AtEitherEndTheCursorStaysThereAndTurnsBack) {
  Tree t(GetParam());
  IndexHandle* h = t.handle();
  const auto& k = t.keys();
  IndexEntry e{};

  index_after_last(h);
  ASSERT_EQ(index_prev(&e, h), 1);
  EXPECT_EQ(e.key, k.back());
  // The failed step leaves the cursor after the last entry, not on it. So the next index_prev
  // gives the last key a second time, and the one after that gives the key before it.
  EXPECT_EQ(index_next(&e, h), -2);
  EXPECT_EQ(e.key, k.back());  // buffer unchanged
  ASSERT_EQ(index_prev(&e, h), 1);
  EXPECT_EQ(e.key, k.back());
  ASSERT_EQ(index_prev(&e, h), 1);
  EXPECT_EQ(e.key, k[k.size() - 2]);

  index_before_first(h);
  ASSERT_EQ(index_next(&e, h), 1);
  EXPECT_EQ(e.key, k.front());
  // The same at the front: the cursor is now before the first entry, so index_next gives the first
  // key again.
  EXPECT_EQ(index_prev(&e, h), -2);
  EXPECT_EQ(e.key, k.front());
  ASSERT_EQ(index_next(&e, h), 1);
  EXPECT_EQ(e.key, k.front());
  ASSERT_EQ(index_next(&e, h), 1);
  EXPECT_EQ(e.key, k[1]);
}

TEST_P(CursorOverHeights, FindPutsTheCursorOnTheKeySoStepsGoOnFromThere) {
  Tree t(GetParam());
  IndexHandle* h = t.handle();
  const auto& k = t.keys();
  // First, middle and last: with 150 entries these are 0, 75 and 149.
  for (size_t i : {size_t{0}, k.size() / 2, k.size() - 1}) {
    IndexEntry e = make_entry(k[i]);
    ASSERT_EQ(index_find(&e, h), 1);
    // Data equals the number, so this shows that the entry came from the index and not just the
    // key from the buffer.
    EXPECT_EQ(e.data, static_cast<int32_t>(i));
    IndexEntry step{};
    // The last key has no next entry to step to.
    if (i + 1 < k.size()) {
      ASSERT_EQ(index_next(&step, h), 1);
      EXPECT_EQ(step.key, k[i + 1]);
      ASSERT_EQ(index_prev(&step, h), 1);
      EXPECT_EQ(step.key, k[i]);
    }
  }
  // No stored key equals "K05", though with 150 entries K050 to K059 begin with it. Unlike
  // index_find_ge, a miss here doesn't put the next key in the buffer.
  IndexEntry missing = make_entry("K05");
  EXPECT_EQ(index_find(&missing, h), 0);
  EXPECT_STREQ(missing.key, "K05");
}

// A result of 1 means the key itself was found, 0 that the buffer now holds the next higher key,
// and -2 that no key follows.
struct FindGeCase {
  const char* key;
  int result;
  const char* found;  // key reached, or the buffer's key left as it was
};

TEST(FindGe, GivesTheKeyOrTheFirstKeyAfterItsPlace) {
  ScratchDir dir;
  IndexHandle h;
  index_create(dir.file("G.IDX").c_str(), &h, 1);
  for (const char* k : {"ADAMS", "SMITH", "SMITHSON", "TAYLOR", "Z", "a", "S"}) {
    IndexEntry e = make_entry(k);
    index_insert(&e, &h);
  }
  // Keys compare by byte value, a shorter key before its extensions: S, SMITH, SMITHSON. Capitals
  // come before "[" and that before small letters, so a search for "[" passes Z and reaches a.
  EXPECT_EQ(keys_forward(&h), (std::vector<std::string>{"ADAMS", "S", "SMITH", "SMITHSON", "TAYLOR", "Z", "a"}));
  const FindGeCase cases[] = {
      {"S", 1, "S"},    {"SM", 0, "SMITH"}, {"SMITHS", 0, "SMITHSON"}, {"T", 0, "TAYLOR"}, {"[", 0, "a"},
      {"", 0, "ADAMS"}, {"b", -2, "b"},
  };
  for (const auto& c : cases) {
    IndexEntry e = make_entry(c.key);
    EXPECT_EQ(index_find_ge(&e, &h), c.result) << c.key;
    EXPECT_STREQ(e.key, c.found) << c.key;
  }
  // After -2 the cursor is after the last entry.
  IndexEntry e{};
  ASSERT_EQ(index_prev(&e, &h), 1);
  EXPECT_STREQ(e.key, "a");
  index_close(&h);
}

TEST(FindGe, WithDuplicatesGivesTheFirstEqualKeyEvenFromAnInnerNode) {
  ScratchDir dir;
  std::string path = dir.file("D.IDX");
  IndexHandle h;
  index_create(path.c_str(), &h, 1);
  // Each new equal key goes before the others, so the last inserted of the
  // 40 S entries comes first in key order.
  for (int i = 0; i < 10; i++) {
    // The ten R entries sort before the S run and fill the root with 1000 bytes, so the S entries
    // split it.
    IndexEntry r = make_entry(key_of_size("R" + std::to_string(i), 100), -1);
    index_insert(&r, &h);
  }
  for (int i = 0; i < 40; i++) {
    IndexEntry s = make_entry(key_of_size("S", 100), i);
    ASSERT_EQ(index_insert(&s, &h), 1);
  }
  // The next lines read the raw file, and changed nodes may still be in memory.
  index_flush(&h);
  bool s_in_root = false;
  for (const auto& e : node_at(read_file(path), 0).entries) s_in_root |= e.key[0] == 'S';
  // Guards the setup: unless an S stands in the root, the search would not have to go on below an
  // equal key to find the first one.
  ASSERT_TRUE(s_in_root);

  // The bare "S" sorts before the padded one, so the result is 0, yet the entry reached is the
  // same as for the full key: the last inserted, with data 39.
  IndexEntry e = make_entry("S");
  EXPECT_EQ(index_find_ge(&e, &h), 0);
  EXPECT_EQ(e.data, 39);
  e = make_entry(key_of_size("S", 100));
  EXPECT_EQ(index_find_ge(&e, &h), 1);
  EXPECT_EQ(e.data, 39);
  IndexEntry before{};
  ASSERT_EQ(index_prev(&before, &h), 1);
  // An R just before it proves that no equal key was passed over.
  EXPECT_EQ(before.key[0], 'R');
  // Stepping on from the first gives the other 39 in reverse insertion order.
  index_find(&e, &h);
  for (int i = 38; i >= 0; i--) {
    ASSERT_EQ(index_next(&e, &h), 1);
    EXPECT_EQ(e.data, i);
  }
  index_close(&h);
}

TEST(Locate, StepsOverEqualKeysToTheOneWithTheData) {
  ScratchDir dir;
  IndexHandle h;
  index_create(dir.file("L.IDX").c_str(), &h, 1);
  // Each new equal key goes first, so key order is 10, 20, 30, and locating 30 has to pass two
  // equal keys.
  for (int data : {30, 20, 10}) {
    IndexEntry e = make_entry("SAME", data);
    index_insert(&e, &h);
  }
  IndexEntry other = make_entry("SAMEX", 99);
  index_insert(&other, &h);

  IndexEntry e = make_entry("SAME", 30);
  ASSERT_EQ(index_locate(&e, &h), 1);
  EXPECT_EQ(e.data, 30);
  IndexEntry step{};
  ASSERT_EQ(index_prev(&step, &h), 1);
  EXPECT_EQ(step.data, 20);

  // No SAME entry has data 40. The search runs through the three and must end at SAMEX, where the
  // key changes.
  e = make_entry("SAME", 40);
  EXPECT_EQ(index_locate(&e, &h), 0);
  EXPECT_EQ(e.data, 40);
  index_close(&h);
}

}  // namespace
}  // namespace qvn::test
