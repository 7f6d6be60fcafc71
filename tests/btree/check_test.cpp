// The integrity checker: it names each break of the tree rules with its
// node, and visits the entries of a sound index in key order.
#include <gtest/gtest.h>

#include "btree/check.h"
#include "btree/index.h"
#include "fixture.h"

namespace qvn::test {
namespace {

TEST(Check, ASoundIndexHasNoFaultsAndItsEntriesArriveInKeyOrder) {
  ScratchDir dir;
  std::string path = dir.file("OK.IDX");
  IndexHandle h;
  index_create(path.c_str(), &h, 1);
  std::vector<std::string> keys;
  for (int i = 0; i < 80; i++) {
    std::string key = key_of_size("K" + std::to_string(1000 + (i * 37) % 80), 60);
    IndexEntry e = make_entry(key, i);
    index_insert(&e, &h);
    keys.push_back(key);
  }
  index_close(&h);
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> seen;
  int faults = index_check(
      path.c_str(), 1, nullptr,
      [](const IndexEntry* e, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(e->key); }, &seen);
  EXPECT_EQ(faults, 0);
  EXPECT_EQ(seen, keys);
  EXPECT_EQ(index_check(dir.file("NONE.IDX").c_str(), 1, nullptr, nullptr, nullptr), -1);
}

struct Broken {
  const char* name;
  std::vector<RawNode> nodes;
  int16_t height;
  int32_t free_head;
  int duplicates;
  std::string expected;  // the fault, as "position: start of the sentence"
};

TEST(Check, NamesEachBreakOfTheRulesAtItsNode) {
  RawNode root2{0, 1030, {{2054, 0, "M"}}};
  RawNode left = {1030, -1, {{-1, 0, "A"}}};
  RawNode right = {2054, -1, {{-1, 0, "N"}}};
  RawNode free3078 = {3078, -2, {}, -1, 4102};
  RawNode free4102 = {4102, -2, {}, -1, 3078};
  const Broken cases[] = {
      {"equal keys without duplicates", {{0, -1, {{-1, 0, "A"}, {-1, 1, "A"}}}}, 1, -1, 0, "0: equal keys"},
      {"keys descending in a node", {{0, -1, {{-1, 0, "B"}, {-1, 1, "A"}}}}, 1, -1, 1, "0: key out of order"},
      {"a child's key beyond its separator",
       {root2, left, {2054, -1, {{-1, 0, "B"}}}},
       2,
       -1,
       1,
       "2054: key out of order"},
      {"shared child", {{0, 1030, {{1030, 0, "M"}}}, left}, 2, -1, 1, "1030: node reached a second time"},
      {"leaf above the leaf depth",
       {{0, 1030, {{2054, 0, "M"}}}, left, right},
       3,
       -1,
       1,
       "1030: leaf at depth 1, but the leaves are at depth 2"},
      {"free list cycle", {root2, left, right, free3078, free4102}, 2, 3078, 1, "3078: free list comes back"},
      {"free node in the tree", {root2, left, right}, 2, 2054, 1, "2054: node is on the free list and in the tree"},
      {"free node not marked",
       {root2, left, right, {3078, -1, {}}},
       2,
       3078,
       1,
       "3078: node on the free list is not marked"},
      {"overlapping nodes",
       {{0, 1030, {{1500, 0, "M"}}}, left, {1500, -1, {{-1, 0, "N"}}}},
       2,
       -1,
       1,
       "1500: node overlaps"},
      {"empty non-root node", {root2, left, {2054, -1, {}}}, 2, -1, 1, "2054: node other than the root holds no entry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file("BAD.IDX");
    write_file(path, build_file(c.nodes, c.height, c.free_head));
    auto faults = check_faults(path, c.duplicates);
    bool named = false;
    for (const auto& f : faults) named |= f.rfind(c.expected, 0) == 0;
    EXPECT_TRUE(named) << testing::PrintToString(faults);
  }
}

}  // namespace
}  // namespace qvn::test
