// Insert and delete: splits, merges, borrows, the successor of an inner
// entry, duplicates, the eight-level limit, and a randomized run against a
// model.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

#include <unistd.h>

#include <gtest/gtest.h>

#include "btree/check.h"
#include "btree/index.h"
#include "fixture.h"

namespace qvn::test {
namespace {

using Op = IoLog::Op;

std::string k100(int i) {
  char digits[8];
  snprintf(digits, sizeof digits, "K%02d", i);
  return key_of_size(digits, 100);
}

struct SplitCase {
  const char* name;
  std::string key;  // the 11th entry
  std::string up;
  std::vector<std::string> left;
  std::vector<std::string> right;
};

// Ten 100-byte entries K10..K28 (even numbers) fill the root to 1000 bytes;
// an eleventh splits it at mid 500.
TEST(Split, TheEntryAtMid500MovesUpUnlessTheNewOneGoesThere) {
  auto k = [](int i) { return k100(i); };
  const SplitCase cases[] = {
      {"insert at 0", k(9), k(20), {k(9), k(10), k(12), k(14), k(16), k(18)}, {k(22), k(24), k(26), k(28)}},
      {"insert at 500", k(19), k(19), {k(10), k(12), k(14), k(16), k(18)}, {k(20), k(22), k(24), k(26), k(28)}},
      {"insert at 600", k(21), k(20), {k(10), k(12), k(14), k(16), k(18)}, {k(21), k(22), k(24), k(26), k(28)}},
      {"insert at 1000", k(29), k(20), {k(10), k(12), k(14), k(16), k(18)}, {k(22), k(24), k(26), k(28), k(29)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file("S.IDX");
    IndexHandle h;
    index_create(path.c_str(), &h, 0);
    for (int i = 10; i <= 28; i += 2) {
      IndexEntry e = make_entry(k(i), i);
      ASSERT_EQ(index_insert(&e, &h), 1);
    }
    ASSERT_EQ(h.root.used, 1000);
    IoLog log;
    IndexEntry e = make_entry(c.key, 1);
    ASSERT_EQ(index_insert(&e, &h), 1);
    // The right half goes out at once to the file's end, then the left
    // half that the root held; the root itself waits for the flush.
    EXPECT_EQ(log.writes(), (std::vector<Op>{{'w', 1030, 1024}, {'w', 2054, 1024}}));
    EXPECT_EQ(h.height, 2);
    index_close(&h);
    auto file = read_file(path);
    EXPECT_EQ(height_of(file), 2);
    NodeView root = node_at(file, 0);
    ASSERT_EQ(root.entries.size(), 1u);
    EXPECT_EQ(root.entries[0].key, c.up);
    EXPECT_EQ(root.entries[0].child, 1030);
    EXPECT_EQ(root.left_child, 2054);
    EXPECT_EQ(node_at(file, 2054).keys(), c.left);
    EXPECT_EQ(node_at(file, 1030).keys(), c.right);
    EXPECT_TRUE(check_faults(path, 0).empty());
  }
}

TEST(Insert, AnEqualKeyIsRefusedWithoutDuplicatesAndGoesFirstWithThem) {
  for (int duplicates : {0, 1}) {
    SCOPED_TRACE(duplicates);
    ScratchDir dir;
    std::string path = dir.file("D.IDX");
    IndexHandle h;
    index_create(path.c_str(), &h, duplicates);
    for (int i = 0; i < 30; i++) {
      IndexEntry e = make_entry(k100(i), i);
      index_insert(&e, &h);
    }
    index_flush(&h);
    auto before = read_file(path);
    IndexEntry again = make_entry(k100(12), 100);
    EXPECT_EQ(index_insert(&again, &h), duplicates ? 1 : 0);
    index_close(&h);
    if (!duplicates) {
      EXPECT_EQ(read_file(path), before);
      continue;
    }
    index_open(path.c_str(), &h, 1);
    IndexEntry e = make_entry(k100(12));
    ASSERT_EQ(index_find(&e, &h), 1);
    EXPECT_EQ(e.data, 100);
    ASSERT_EQ(index_next(&e, &h), 1);
    EXPECT_EQ(e.data, 12);
    index_close(&h);
    EXPECT_TRUE(check_faults(path, 1).empty());
  }
}

TEST(Delete, TheOnlyEntryLeavesAnEmptyLeafRoot) {
  ScratchDir dir;
  std::string path = dir.file("O.IDX");
  IndexHandle h;
  index_create(path.c_str(), &h, 0);
  IndexEntry e = make_entry("ONLY", 3);
  index_insert(&e, &h);
  IndexEntry wrong = make_entry("OTHER");
  EXPECT_EQ(index_delete(&wrong, &h), 0);
  IndexEntry gone = make_entry("ONLY");
  EXPECT_EQ(index_delete(&gone, &h), 1);
  EXPECT_EQ(gone.data, 3);  // the entry removed
  index_close(&h);
  auto file = read_file(path);
  NodeView root = node_at(file, 0);
  EXPECT_EQ(root.used, 0);
  EXPECT_EQ(root.left_child, -1);
  EXPECT_EQ(height_of(file), 1);
}

// Two leaves under a one-entry root, one of them grown to ten entries; a
// delete from the other leaves it at 400 bytes, and one entry comes over.
// Such a root is never left by the library, but nothing in the file rules
// forbids it: the leaf emptied below it has no sibling, and the root takes
// its place.
TEST(Delete, TheLastEntryUnderARootWithoutEntriesLeavesAnEmptyLeafRoot) {
  ScratchDir dir;
  std::string path = dir.file("ER.IDX");
  write_file(path, build_file({{0, 1030, {}}, {1030, -1, {{-1, 7, "ONLY"}}}}, 2));
  ASSERT_TRUE(check_faults(path, 0).empty());
  IndexHandle h;
  index_open(path.c_str(), &h, 0);
  IndexEntry gone = make_entry("ONLY");
  ASSERT_EQ(index_delete(&gone, &h), 1);
  EXPECT_EQ(gone.data, 7);
  index_close(&h);
  auto file = read_file(path);
  EXPECT_EQ(height_of(file), 1);
  EXPECT_EQ(node_at(file, 0).used, 0);
  EXPECT_EQ(node_at(file, 0).left_child, -1);
  EXPECT_EQ(free_head_of(file), 1030);
  EXPECT_TRUE(check_faults(path, 0).empty());
}

TEST(Delete, AnUnderfullLeafBorrowsOneEntryThroughTheParent) {
  struct Case {
    const char* name;
    std::vector<int> grow;  // keys added after the root split
    int deleted;
    std::string separator;  // the root's entry afterwards
    std::vector<std::string> left;
    std::vector<std::string> right;
  };
  auto k = [](int i) { return k100(i); };
  // The root split of K10..K20 leaves K10-K14 | K15 | K16-K20.
  const Case cases[] = {
      {"from the right sibling",
       {21, 22, 23, 24, 25},
       10,
       k(16),
       {k(11), k(12), k(13), k(14), k(15)},
       {k(17), k(18), k(19), k(20), k(21), k(22), k(23), k(24), k(25)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file("B.IDX");
    IndexHandle h;
    index_create(path.c_str(), &h, 0);
    for (int i = 10; i <= 20; i++) {
      IndexEntry e = make_entry(k(i), i);
      index_insert(&e, &h);
    }
    for (int i : c.grow) {
      IndexEntry e = make_entry(k(i), i);
      index_insert(&e, &h);
    }
    ASSERT_EQ(h.height, 2);
    IndexEntry gone = make_entry(k(c.deleted));
    ASSERT_EQ(index_delete(&gone, &h), 1);
    index_close(&h);
    auto file = read_file(path);
    NodeView root = node_at(file, 0);
    ASSERT_EQ(root.entries.size(), 1u);
    EXPECT_EQ(root.entries[0].key, c.separator);
    EXPECT_EQ(node_at(file, root.left_child).keys(), c.left);
    EXPECT_EQ(node_at(file, root.entries[0].child).keys(), c.right);
    EXPECT_EQ(free_head_of(file), -1);
    EXPECT_TRUE(check_faults(path, 0).empty());
  }
}

TEST(Delete, AnUnderfullLastChildBorrowsFromItsLeftSibling) {
  // Hand-made: a left leaf of ten entries and a right leaf of five.
  auto k = [](int i) { return k100(i); };
  std::vector<RawEntry> left;
  for (int i = 10; i < 20; i++) left.push_back({-1, i, k(i)});
  std::vector<RawEntry> right;
  for (int i = 21; i < 26; i++) right.push_back({-1, i, k(i)});
  ScratchDir dir;
  std::string path = dir.file("BL.IDX");
  write_file(path, build_file({{0, 1030, {{2054, 20, k(20)}}}, {1030, -1, left}, {2054, -1, right}}, 2));
  ASSERT_TRUE(check_faults(path, 0).empty());
  IndexHandle h;
  index_open(path.c_str(), &h, 0);
  IndexEntry gone = make_entry(k(25));
  ASSERT_EQ(index_delete(&gone, &h), 1);
  index_close(&h);
  auto file = read_file(path);
  NodeView root = node_at(file, 0);
  ASSERT_EQ(root.entries.size(), 1u);
  EXPECT_EQ(root.entries[0].key, k(19));
  EXPECT_EQ(node_at(file, 1030).keys().size(), 9u);
  EXPECT_EQ(node_at(file, 2054).keys(), (std::vector<std::string>{k(20), k(21), k(22), k(23), k(24)}));
  EXPECT_EQ(free_head_of(file), -1);
  EXPECT_TRUE(check_faults(path, 0).empty());
}

TEST(Delete, AnInnerEntryGivesWayToItsSuccessorWhichLeavesItsLeaf) {
  ScratchDir dir;
  std::string path = dir.file("I.IDX");
  IndexHandle h;
  index_create(path.c_str(), &h, 0);
  for (int i = 10; i <= 22; i++) {
    IndexEntry e = make_entry(k100(i), i);
    index_insert(&e, &h);
  }
  ASSERT_EQ(h.height, 2);
  index_flush(&h);
  NodeView root = node_at(read_file(path), 0);
  ASSERT_EQ(root.keys(), (std::vector<std::string>{k100(15)}));
  IndexEntry gone = make_entry(k100(15));
  ASSERT_EQ(index_delete(&gone, &h), 1);
  EXPECT_EQ(gone.child, 1030);  // the entry as it was
  index_close(&h);
  auto file = read_file(path);
  root = node_at(file, 0);
  EXPECT_EQ(root.keys(), (std::vector<std::string>{k100(16)}));
  EXPECT_EQ(node_at(file, 1030).keys(),
            (std::vector<std::string>{k100(17), k100(18), k100(19), k100(20), k100(21), k100(22)}));
  EXPECT_TRUE(check_faults(path, 0).empty());
}

// The successor is longer than the entry it replaces, and the root it goes
// into splits: the leaf must still lose the successor, not a neighbour.
TEST(Delete, ASuccessorThatSplitsTheRootStillLeavesItsOwnLeaf) {
  std::string b = "B";
  std::string bz = key_of_size("Bz", 108);
  std::vector<RawEntry> root_entries{{2054, 2, b}};
  std::vector<RawNode> nodes;
  nodes.push_back({1030, -1, {{-1, 1, "A"}}});
  nodes.push_back({2054, -1, {{-1, 3, bz}, {-1, 4, "Bzz"}}});
  std::vector<std::string> expected{"A", bz, "Bzz"};
  for (int i = 0; i < 9; i++) {
    int32_t leaf = 3078 + 1024 * i;
    std::string sep = key_of_size("C" + std::to_string(i), 101);
    root_entries.push_back({leaf, 10 + i, sep});
    std::string below = "C" + std::to_string(i) + "x";
    nodes.push_back({leaf, -1, {{-1, 20 + i, below}}});
    expected.push_back(sep);
    expected.push_back(below);
  }
  nodes.push_back({0, 1030, root_entries});
  ScratchDir dir;
  std::string path = dir.file("SS.IDX");
  write_file(path, build_file(nodes, 2));
  ASSERT_TRUE(check_faults(path, 0).empty());
  ASSERT_EQ(node_at(read_file(path), 0).used, 919);

  const int32_t end = static_cast<int32_t>(read_file(path).size());

  IndexHandle h;
  index_open(path.c_str(), &h, 0);
  IoLog log;
  IndexEntry gone = make_entry(b);
  ASSERT_EQ(index_delete(&gone, &h), 1);
  // The root split: its two halves went to the end of the file.
  EXPECT_EQ(log.writes().at(0), (Op{'w', end, 1024}));
  EXPECT_EQ(keys_forward(&h), expected);
  index_close(&h);
  EXPECT_EQ(check_faults(path, 0), std::vector<std::string>{});
}

// A root that took over its only child keeps that child's position in its
// self_pos. Here that position is the second node on the free list, so the
// root split that the eleventh entry causes hands it out for the left half
// right after the right half took the first.
TEST(Split, ARootHoldingATakenOverChildsPositionSplitsOntoTheFreeList) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 10; i++) entries.push_back({-1, i, k100(10 + 2 * i)});
  ScratchDir dir;
  std::string path = dir.file("T.IDX");
  write_file(path, build_file({{0, -1, entries, -1, 2054}, {1030, -2, {}, 0, 2054}, {2054, -2, {}, 0, -1}}, 1, 1030));
  ASSERT_TRUE(check_faults(path, 0).empty());

  IndexHandle h;
  index_open(path.c_str(), &h, 0);
  IndexEntry e = make_entry(k100(29), 99);
  ASSERT_EQ(index_insert(&e, &h), 1);
  index_close(&h);
  auto file = read_file(path);
  EXPECT_EQ(height_of(file), 2);
  EXPECT_EQ(free_head_of(file), -1);
  EXPECT_EQ(file.size(), 3078u);
  NodeView root = node_at(file, 0);
  EXPECT_EQ(root.left_child, 2054);
  ASSERT_EQ(root.entries.size(), 1u);
  EXPECT_EQ(root.entries[0].child, 1030);
  EXPECT_EQ(node_at(file, 2054).self_pos, 2054);
  EXPECT_EQ(check_faults(path, 0), std::vector<std::string>{});
}

// A valid tree of eight levels whose leftmost path is full all the way up:
// one more entry at its start would have to split the root. The root holds
// a short first entry and nine of 108 bytes (991 bytes); every other node
// off that path holds one 108-byte entry.
TEST(DepthLimit, ATreeOfEightLevelsRefusesOnlyTheChangesThatWouldNeedANinth) {
  std::vector<RawNode> nodes;
  std::vector<std::string> root_keys;
  int32_t next_position = 1030;
  int counter = 0;
  auto next_key = [&](int size) {
    char digits[16];
    snprintf(digits, sizeof digits, "K%07d", counter++);
    return key_of_size(digits, size);
  };
  std::function<int32_t(int, bool)> build = [&](int depth, bool spine) -> int32_t {
    int32_t position = depth == 0 ? 0 : next_position;
    if (depth > 0) next_position += 1024;
    size_t index = nodes.size();
    nodes.push_back({position, -1, {}});
    bool leaf = depth == 7;
    int32_t left = leaf ? -1 : build(depth + 1, spine);
    std::vector<RawEntry> entries;
    int count = !spine ? 1 : depth == 0 ? 10 : 9;
    for (int i = 0; i < count; i++) {
      int size = !spine ? 108 : depth > 0 ? 102 : i == 0 ? 19 : 108;
      std::string key = next_key(size);
      if (depth == 0) root_keys.push_back(key);
      int32_t child = leaf ? -1 : build(depth + 1, false);
      entries.push_back({child, counter, key});
    }
    nodes[index].left_child = left;
    nodes[index].entries = entries;
    return position;
  };
  build(0, true);
  ScratchDir dir;
  std::string path = dir.file("DEEP.IDX");
  write_file(path, build_file(nodes, 8));
  ASSERT_TRUE(check_faults(path, 0).empty());
  ASSERT_EQ(node_at(read_file(path), 0).used, 991);
  auto before = read_file(path);

  IndexHandle h;
  index_open(path.c_str(), &h, 0);
  IndexEntry first = make_entry(key_of_size("A", 108));
  EXPECT_EQ(index_insert(&first, &h), -1);
  // Its 108-byte successor would take the 19-byte entry's place in the root.
  IndexEntry short_root_entry = make_entry(root_keys[0]);
  EXPECT_EQ(index_delete(&short_root_entry, &h), -1);
  index_close(&h);
  EXPECT_EQ(read_file(path), before);

  // A leaf entry whose leaf stays above min_fill grows nothing; elsewhere
  // the tree still takes entries.
  index_open(path.c_str(), &h, 0);
  IndexEntry spine_leaf_entry = make_entry(key_of_size("K0000000", 102));
  EXPECT_EQ(index_delete(&spine_leaf_entry, &h), 1);
  IndexEntry late = make_entry("K9999999");
  EXPECT_EQ(index_insert(&late, &h), 1);
  index_close(&h);
  EXPECT_EQ(check_faults(path, 0), std::vector<std::string>{});
  EXPECT_EQ(height_of(read_file(path)), 8);
}

// ---- Randomized against a model ---------------------------------------------------

using Model = std::multimap<std::string, int32_t>;

std::vector<std::pair<std::string, int32_t>> entries_of(const std::string& path, int duplicates,
                                                        std::vector<std::string>* faults) {
  struct Run {
    std::vector<std::pair<std::string, int32_t>> entries;
    std::vector<std::string>* faults;
  } run{{}, faults};
  index_check(
      path.c_str(), duplicates,
      [](int32_t position, const char* message, void* context) {
        static_cast<Run*>(context)->faults->push_back(std::to_string(position) + ": " + message);
      },
      [](const IndexEntry* e, void* context) { static_cast<Run*>(context)->entries.emplace_back(e->key, e->data); },
      &run);
  return run.entries;
}

// Runs of 6,000 changes in waves of growth and shrinkage, so that the root
// splits, gives way to its only child and splits again many times, with the
// free list in every order. Each run is compared with the model after every
// change. A second index takes the same changes alongside, so that the nodes
// of two files compete for the eight cache slots (a walk in one pushes the
// other's changed nodes out); it is compared at every reopen of the first
// and at the end. CI runs kRandomSeeds runs for each mode; QVN_BTREE_SEEDS=N runs N
// (spread over the same eight test cases) for a longer search.
constexpr int kRandomBlocks = 8;
constexpr int kRandomSeeds = 48;

int random_seed_count() {
  const char* text = std::getenv("QVN_BTREE_SEEDS");
  int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : kRandomSeeds;
}

struct RandomCase {
  int duplicates;
  int block;  // runs the seeds block, block + 8, block + 16, ...
};
void PrintTo(const RandomCase& c, std::ostream* os) {
  *os << (c.duplicates ? "duplicates" : "unique") << ", seed block " << c.block;
}

class Randomized : public ::testing::TestWithParam<RandomCase> {};
INSTANTIATE_TEST_SUITE_P(Seeds, Randomized, ::testing::ValuesIn([] {
                           std::vector<RandomCase> cases;
                           for (int duplicates = 0; duplicates < 2; duplicates++)
                             for (int block = 0; block < kRandomBlocks; block++) cases.push_back({duplicates, block});
                           return cases;
                         }()),
                         [](const ::testing::TestParamInfo<RandomCase>& info) {
                           return std::string(info.param.duplicates ? "Duplicates" : "Unique") + "Block" +
                                  std::to_string(info.param.block);
                         });

void run_random_changes(int duplicates, uint32_t seed) {
  SCOPED_TRACE("seed " + std::to_string(seed) + (duplicates ? " with duplicates" : ""));
  std::mt19937 rng(seed);
  ScratchDir dir;
  std::string path = dir.file("R.IDX");
  IndexHandle h;
  index_create(path.c_str(), &h, duplicates);
  std::string mirror_path = dir.file("M.IDX");
  IndexHandle mirror;
  index_create(mirror_path.c_str(), &mirror, duplicates);
  auto mirror_holds_the_model = [&](const Model& model, int step) {
    index_flush(&mirror);
    std::vector<std::string> faults;
    auto got = entries_of(mirror_path, duplicates, &faults);
    EXPECT_EQ(faults, std::vector<std::string>{}) << "mirror, step " << step;
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int32_t>>(model.begin(), model.end()))) << "mirror, step " << step;
  };
  Model model;
  auto random_key = [&] {
    // Few distinct beginnings, so that equal keys and long shared
    // prefixes are common; lengths from 1 to 99, long ones frequent so
    // that a few dozen entries already make several levels.
    int length = std::uniform_int_distribution<int>(1, 99)(rng);
    std::string key(static_cast<size_t>(length), 'a');
    key[0] = static_cast<char>('A' + std::uniform_int_distribution<int>(0, 5)(rng));
    if (length > 1) key[1] = static_cast<char>('0' + std::uniform_int_distribution<int>(0, 3)(rng));
    return key;
  };
  for (int step = 0; step < 6000; step++) {
    // Waves of 1,000 changes: mostly inserts, then mostly deletes.
    int insert_share = (step / 1000) % 2 == 0 ? 65 : 35;
    bool insert = model.empty() || std::uniform_int_distribution<int>(0, 99)(rng) < insert_share;
    if (insert) {
      std::string key = random_key();
      int32_t data = step;
      IndexEntry e = make_entry(key, data);
      int r = index_insert(&e, &h);
      bool exists = model.count(key) > 0;
      ASSERT_EQ(r, (!duplicates && exists) ? 0 : 1) << "step " << step;
      IndexEntry m = make_entry(key, data);
      ASSERT_EQ(index_insert(&m, &mirror), r) << "mirror, step " << step;
      if (r == 1) model.emplace_hint(model.lower_bound(key), key, data);
    } else {
      auto it = model.begin();
      std::advance(it, std::uniform_int_distribution<size_t>(0, model.size() - 1)(rng));
      IndexEntry e = make_entry(it->first, it->second);
      ASSERT_EQ(index_delete(&e, &h), 1) << "step " << step;
      IndexEntry m = make_entry(it->first, it->second);
      ASSERT_EQ(index_delete(&m, &mirror), 1) << "mirror, step " << step;
      // The first entry in key order with that key and data goes.
      auto range = model.equal_range(it->first);
      for (auto j = range.first; j != range.second; ++j)
        if (j->second == it->second) {
          model.erase(j);
          break;
        }
    }
    if (step % 400 == 399) {
      // The cache forgets the file on close; the cursor starts afresh.
      index_close(&h);
      index_open(path.c_str(), &h, duplicates);
      mirror_holds_the_model(model, step);
      if (::testing::Test::HasFailure()) return;
    }
    // End and a letter jump, as the dialer browses, between the changes:
    // what the walks remember of nodes must follow every change.
    if (!model.empty()) {
      IndexEntry last{};
      index_after_last(&h);
      ASSERT_EQ(index_prev(&last, &h), 1) << "step " << step;
      ASSERT_EQ(std::pair(std::string(last.key), last.data), std::pair(model.rbegin()->first, model.rbegin()->second))
          << "step " << step;
      std::string letter(1, static_cast<char>('A' + step % 7));
      IndexEntry jump = make_entry(letter);
      int r = index_find_ge(&jump, &h);
      auto at = model.lower_bound(letter);
      if (at == model.end())
        ASSERT_EQ(r, -2) << "step " << step;
      else
        ASSERT_EQ(std::pair(std::string(jump.key), jump.data), std::pair(at->first, at->second)) << "step " << step;
    }
    index_flush(&h);
    std::vector<std::string> faults;
    auto got = entries_of(path, duplicates, &faults);
    ASSERT_EQ(faults, std::vector<std::string>{}) << "step " << step;
    ASSERT_EQ(got, (std::vector<std::pair<std::string, int32_t>>(model.begin(), model.end()))) << "step " << step;
  }
  std::vector<std::string> keys;
  for (const auto& [k, d] : model) keys.push_back(k);
  EXPECT_EQ(keys_forward(&h), keys);
  EXPECT_EQ(keys_backward(&h), std::vector<std::string>(keys.rbegin(), keys.rend()));
  index_close(&h);
  mirror_holds_the_model(model, 6000);
  index_close(&mirror);
}

TEST_P(Randomized, InsertsAndDeletesKeepTheTreeSoundAndEqualToAModel) {
  const RandomCase c = GetParam();
  const int seeds = random_seed_count();
  // A fatal report inside the library ends the process; a child keeps
  // the seed that caused it on record.
  for (int i = c.block; i < seeds; i += kRandomBlocks) {
    uint32_t seed = 20261220u + static_cast<uint32_t>(i) * 2u + static_cast<uint32_t>(c.duplicates);
    ChildResult r = run_in_child([&] {
      run_random_changes(c.duplicates, seed);
      std::fflush(stdout);
      _exit(::testing::Test::HasFailure() ? 3 : 0);
    });
    ASSERT_EQ(r.exit_code, 0) << "seed " << seed << "\n" << r.out << r.err;
  }
}

}  // namespace
}  // namespace qvn::test
