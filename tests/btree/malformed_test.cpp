// Files that break the tree rules end in the read-error report at the node
// where the break shows, instead of a hang, a crash or a read outside a node.
#include <gtest/gtest.h>

#include "btree/index.h"
#include "fixture.h"

namespace qvn::test {
namespace {

// A broken file and the position its report must name. That is the node holding the break, or the
// bad position itself when a child or the free list points to a place where no node can be.
struct Malformed {
  const char* name;
  std::vector<RawNode> nodes;
  int16_t height;
  int32_t free_head;
  bool insert;  // insert a 100-byte entry instead of walking and searching
  int32_t reported;
};

// Leaf entries of exactly 100 bytes with rising numbers. The numbers need equal digit counts to be
// in key order: from 10, ten entries give K10 to K19 and use 1000 of a node's 1014 key bytes.
std::vector<RawEntry> hundreds(int from, int count) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < count; i++) entries.push_back({-1, from + i, key_of_size("K" + std::to_string(from + i), 100)});
  return entries;
}

RawNode leaf(int32_t position, std::vector<RawEntry> entries) { return {position, -1, std::move(entries)}; }

std::vector<Malformed> cases() {
  RawNode root2{0, 1030, {{2054, 0, "M"}}};  // two leaves, 1030 and 2054
  std::vector<Malformed> c;
  c.push_back({"height beyond eight", {leaf(0, {})}, 9, -1, false, 0});
  c.push_back({"height zero", {leaf(0, {})}, 0, -1, false, 0});
  c.push_back({"root is a leaf in a taller tree", {leaf(0, {{-1, 0, "A"}})}, 2, -1, false, 0});
  // Node 1030 is its own child on both sides, so a descent that trusted the positions would stay
  // in it.
  c.push_back({"loop of child positions",
               {{0, 1030, {{2054, 0, "M"}}}, {1030, 1030, {{1030, 0, "B"}}}, leaf(2054, {{-1, 0, "N"}})},
               3,
               -1,
               false,
               1030});
  // Going down the left children passes 0, 1030, 2054, 1030 and so on; the eighth node, where
  // height 8 wants a leaf, is 1030 again.
  c.push_back({"two-node loop deeper than height",
               {{0, 1030, {}}, {1030, 2054, {{2054, 0, "B"}}}, {2054, 1030, {{1030, 0, "C"}}}},
               8,
               -1,
               false,
               1030});
  // Height 3 puts the leaves on the third level, but 1030 has no children on the second.
  c.push_back({"leaf above the leaf depth",
               {{0, 1030, {{2054, 0, "M"}}}, leaf(1030, {{-1, 0, "A"}}), leaf(2054, {{-1, 0, "N"}})},
               3,
               -1,
               false,
               1030});
  c.push_back(
      {"non-root node without entries", {root2, leaf(1030, {}), leaf(2054, {{-1, 0, "N"}})}, 2, -1, false, 1030});
  RawNode overfull = leaf(1030, {{-1, 0, "A"}});
  // One byte more than the key area holds; the entry itself is well formed.
  overfull.used = 1015;
  c.push_back({"used beyond 1014", {root2, overfull, leaf(2054, {{-1, 0, "N"}})}, 2, -1, false, 1030});
  RawNode cut = leaf(2054, {{-1, 0, "NOPQRSTUVW"}});
  // The entry needs 10 + 9 = 19 bytes. A used of 12 ends after the key's fourth letter, while its
  // NUL is at offset 18.
  cut.used = 12;
  c.push_back({"key's NUL beyond used", {root2, leaf(1030, {{-1, 0, "A"}}), cut}, 2, -1, false, 2054});
  // At 159 bytes the entry fits the node, so the key's length is the sole break.
  c.push_back({"key of more than 99 bytes", {leaf(0, {{-1, 0, std::string(150, 'X')}})}, 1, -1, false, 0});
  c.push_back(
      {"child inside the header block", {{0, 5, {{2054, 0, "M"}}}, leaf(2054, {{-1, 0, "N"}})}, 2, -1, false, 5});
  // The file ends at 1030 + 1024 = 2054, and the report names the child's position, not the root
  // that holds it.
  c.push_back({"child beyond the end of the file",
               {{0, 1030, {{9999, 0, "M"}}}, leaf(1030, {{-1, 0, "A"}})},
               2,
               -1,
               false,
               9999});
  RawNode moved = leaf(1030, {{-1, 0, "A"}});
  moved.self_pos = 2054;
  c.push_back({"self_pos not the node's position", {root2, moved, leaf(2054, {{-1, 0, "N"}})}, 2, -1, false, 1030});
  // A left_child of -2 marks a free node.
  c.push_back({"free node inside the tree",
               {root2, {1030, -2, {{-1, 0, "A"}}}, leaf(2054, {{-1, 0, "N"}})},
               2,
               -1,
               false,
               1030});
  // 2054 is a good node position, so a range check alone would let this pass; what is wrong is a
  // leaf entry whose child isn't -1.
  c.push_back({"leaf entry with a child",
               {root2, leaf(1030, {{-1, 0, "A"}, {2054, 0, "B"}}), leaf(2054, {{-1, 0, "N"}})},
               2,
               -1,
               false,
               1030});
  // The root is full with 1000 bytes, so the 100-byte K5 entry splits it and takes a node from the
  // free list. Its head, 1030, lacks the -2 mark.
  c.push_back(
      {"free list names a live node", {leaf(0, hundreds(10, 10)), leaf(1030, {{-1, 0, "OLD"}})}, 1, 1030, true, 1030});
  c.push_back({"free list names the header", {leaf(0, hundreds(10, 10))}, 1, 4, true, 4});
  return c;
}

std::string read_error(int32_t position) {
  return "\n  ERROR WHILE READING FILE - Record Number " + std::to_string(position) + "\n";
}

TEST(MalformedFile, EndsInTheReadErrorReportAtTheBrokenNode) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = dir.file("BAD.IDX");
    write_file(path, build_file(c.nodes, c.height, c.free_head));
    // The report ends the process, so the steps after the one that meets the break don't run. If
    // none met it, the child would exit with 0 and fail the test.
    ChildResult r = run_in_child([&] {
      IndexHandle h;
      index_open(path.c_str(), &h, 1);
      IndexEntry e = make_entry(key_of_size("K5", 100));
      if (c.insert) {
        index_insert(&e, &h);
      } else {
        keys_forward(&h);
        keys_backward(&h);
        index_find_ge(&e, &h);
      }
      index_close(&h);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, read_error(c.reported));
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // system's error text open.
    EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
    EXPECT_FALSE(check_faults(path, 1).empty());
  }
}

// Nodes that share their children repeat their entries: a run of equal keys
// far longer than the file can hold ends in the report instead of a walk
// that would never end.
TEST(MalformedFile, SharedChildrenRepeatingEqualKeysEndTheSearchForOne) {
  // Each entry takes 1 + 9 bytes, so 101 of them use 1010 of the 1014; with left_child that makes
  // 102 children.
  auto all_s = [](int32_t child) {
    std::vector<RawEntry> entries;
    for (int i = 0; i < 101; i++) entries.push_back({child, i, "S"});
    return entries;
  };
  ScratchDir dir;
  std::string path = dir.file("SHARED.IDX");
  // Eight levels, each node's 102 children all the node below: 102^7
  // copies of the key in key order.
  std::vector<RawNode> nodes;
  for (int depth = 0; depth < 8; depth++) {
    int32_t position = depth == 0 ? 0 : 6 + 1024 * depth;
    int32_t below = depth == 7 ? -1 : 6 + 1024 * (depth + 1);
    nodes.push_back({position, below, all_s(below)});
  }
  write_file(path, build_file(nodes, 8));
  ChildResult r = run_in_child([&] {
    IndexHandle h;
    index_open(path.c_str(), &h, 1);
    // The data run from 0 to 100, so 999 matches no entry and the delete would have to step
    // through the whole run, over 10^14 keys.
    IndexEntry e = make_entry("S", 999);
    index_delete(&e, &h);
  });
  EXPECT_EQ(r.exit_code, 1);
  // Just the start is compared, as the position where the search gives up is left open.
  EXPECT_EQ(r.out.rfind("\n  ERROR WHILE READING FILE - Record Number ", 0), 0u) << r.out;
}

}  // namespace
}  // namespace qvn::test
