// Bulk build from entries in key order: files that keep every rule of the
// tree, that the library then walks, searches and changes like its own, and
// refusals that leave the build as it was.
#include <cstdio>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "btree/check.h"
#include "btree/index.h"
#include "btree/index_bulk.h"
#include "fixture.h"

namespace qvn::test {
namespace {

using Entries = std::vector<std::pair<std::string, int32_t>>;

Entries visited(const std::string& path, int duplicates) {
  Entries seen;
  index_check(
      path.c_str(), duplicates, nullptr,
      [](const IndexEntry* e, void* c) { static_cast<Entries*>(c)->emplace_back(e->key, e->data); }, &seen);
  return seen;
}

void bulk_build(const std::string& path, const Entries& entries, int duplicates) {
  IndexBulk bulk;
  index_bulk_begin(&bulk, path.c_str(), duplicates);
  for (const auto& [key, data] : entries) {
    IndexEntry e = make_entry(key, data);
    ASSERT_EQ(index_bulk_add(&bulk, &e), 1) << key;
  }
  index_bulk_finish(&bulk);
}

struct BulkCase {
  const char* name;
  int count;
  int min_size;  // entry sizes from min_size to max_size
  int max_size;
  int duplicates;
  int16_t height;
};
void PrintTo(const BulkCase& c, std::ostream* os) { *os << c.name; }

// Sorted keys of random sizes; with duplicates every third key repeats.
Entries sorted_entries(const BulkCase& c) {
  std::mt19937 rng(static_cast<uint32_t>(c.count * 7 + c.min_size));
  std::vector<std::string> keys;
  for (int i = 0; i < c.count; i++) {
    char digits[16];
    snprintf(digits, sizeof digits, "K%06d", i);
    if (c.duplicates && i % 3 != 0)
      keys.push_back(keys.back());
    else
      keys.push_back(key_of_size(digits, std::uniform_int_distribution<int>(c.min_size, c.max_size)(rng)));
  }
  std::sort(keys.begin(), keys.end());
  Entries entries;
  for (int i = 0; i < c.count; i++) entries.emplace_back(keys[static_cast<size_t>(i)], i * 536);
  return entries;
}

class BulkBuild : public ::testing::TestWithParam<BulkCase> {};
INSTANTIATE_TEST_SUITE_P(Shapes, BulkBuild,
                         ::testing::Values(BulkCase{"empty", 0, 20, 20, 0, 1},
                                           BulkCase{"one_leaf_exactly_full", 39, 26, 26, 0, 1},
                                           BulkCase{"one_entry_past_a_full_leaf", 40, 26, 26, 0, 2},
                                           BulkCase{"four_levels_of_long_keys", 1500, 100, 108, 0, 4},
                                           BulkCase{"five_levels", 14000, 90, 108, 0, 5},
                                           BulkCase{"contacts_with_equal_keys", 5000, 17, 40, 1, 3}),
                         [](const ::testing::TestParamInfo<BulkCase>& info) { return std::string(info.param.name); });

TEST_P(BulkBuild, MakesASoundDenseFileThatTheLibraryWalksSearchesAndChanges) {
  const BulkCase c = GetParam();
  const Entries entries = sorted_entries(c);
  ScratchDir dir;
  std::string path = dir.file("B.IDX");
  ASSERT_NO_FATAL_FAILURE(bulk_build(path, entries, c.duplicates));
  EXPECT_EQ(check_faults(path, c.duplicates), std::vector<std::string>{});
  EXPECT_EQ(visited(path, c.duplicates), entries);
  auto file = read_file(path);
  EXPECT_EQ(height_of(file), c.height);
  EXPECT_EQ(free_head_of(file), -1);

  // No bigger than the same entries inserted one by one.
  std::string inserted = dir.file("I.IDX");
  IndexHandle h;
  index_create(inserted.c_str(), &h, c.duplicates);
  for (const auto& [key, data] : entries) {
    IndexEntry e = make_entry(key, data);
    index_insert(&e, &h);
  }
  index_close(&h);
  EXPECT_LE(file.size(), read_file(inserted).size());

  index_open(path.c_str(), &h, c.duplicates);
  std::vector<std::string> keys;
  for (const auto& [key, data] : entries) keys.push_back(key);
  EXPECT_EQ(keys_forward(&h), keys);
  EXPECT_EQ(keys_backward(&h), std::vector<std::string>(keys.rbegin(), keys.rend()));
  if (!entries.empty()) {
    const auto& [key, data] = entries[entries.size() / 2 / 3 * 3];
    IndexEntry e = make_entry(key);
    ASSERT_EQ(index_find_ge(&e, &h), 1);
    EXPECT_EQ(e.data, data) << "the first of equal keys";
  }
  // Changes everywhere: the front, the back and every 7th entry.
  Entries expected = entries;
  for (size_t i = 0; i < entries.size(); i += 7) {
    IndexEntry e = make_entry(entries[i].first, entries[i].second);
    ASSERT_EQ(index_delete(&e, &h), 1) << entries[i].first;
  }
  std::erase_if(expected, [&](const auto& p) { return (p.second / 536) % 7 == 0; });
  for (const char* key : {"A", "K000001~", "Z"}) {
    IndexEntry e = make_entry(key, -5);
    ASSERT_EQ(index_insert(&e, &h), 1);
    expected.emplace_back(key, -5);
  }
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  index_close(&h);
  EXPECT_EQ(check_faults(path, c.duplicates), std::vector<std::string>{});
  EXPECT_EQ(visited(path, c.duplicates), expected);
}

TEST(BulkBuild, RefusesAKeyOutOfOrderAndAnEqualKeyWithoutDuplicatesChangingNothing) {
  ScratchDir dir;
  for (int duplicates = 0; duplicates < 2; duplicates++) {
    std::string path = dir.file("R" + std::to_string(duplicates) + ".IDX");
    IndexBulk bulk;
    index_bulk_begin(&bulk, path.c_str(), duplicates);
    IndexEntry e = make_entry("SMITH", 1);
    ASSERT_EQ(index_bulk_add(&bulk, &e), 1);
    IndexEntry before = make_entry("SMIT", 2);
    EXPECT_EQ(index_bulk_add(&bulk, &before), 0);
    IndexEntry same = make_entry("SMITH", 3);
    EXPECT_EQ(index_bulk_add(&bulk, &same), duplicates ? 1 : 0);
    IndexEntry after = make_entry("SMITHSON", 4);
    EXPECT_EQ(index_bulk_add(&bulk, &after), 1);
    index_bulk_finish(&bulk);
    Entries expected{{"SMITH", 1}, {"SMITHSON", 4}};
    if (duplicates) expected.insert(expected.begin() + 1, {"SMITH", 3});
    EXPECT_EQ(check_faults(path, duplicates), std::vector<std::string>{});
    EXPECT_EQ(visited(path, duplicates), expected);
  }
}

}  // namespace
}  // namespace qvn::test
