// Index files: layout, the node cache and its deferred writes, the free list,
// and the fatal report.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

#include <gtest/gtest.h>

#include "btree/file_host.h"
#include "btree/index.h"
#include "btree/index_internal.h"
#include "fixture.h"

namespace qvn::test {
namespace {

using Op = IoLog::Op;

TEST(IndexFile, CreateWritesOnlyAnEmptyHeaderBlock) {
  ScratchDir dir;
  IndexHandle h;
  ASSERT_EQ(index_create(dir.file("A.IDX").c_str(), &h, 1), 1);
  ASSERT_EQ(index_close(&h), 1);
  auto file = read_file(dir.file("A.IDX"));
  ASSERT_EQ(file.size(), 1030u);
  EXPECT_EQ(free_head_of(file), -1);
  EXPECT_EQ(height_of(file), 1);
  NodeView root = node_at(file, 0);
  EXPECT_EQ(root.self_pos, 0);
  EXPECT_EQ(root.used, 0);
  EXPECT_EQ(root.left_child, -1);
  // Nothing else is left to chance either: the key area is zeroed.
  for (size_t i = 10; i < 1024; i++) ASSERT_EQ(file[i], 0) << i;
}

TEST(IndexFile, FirstInsertStaysInTheHandleUntilFlush) {
  ScratchDir dir;
  IndexHandle h;
  index_create(dir.file("A.IDX").c_str(), &h, 0);
  // The log starts after index_create, so the writes of the creation don't count.
  IoLog log;
  IndexEntry e = make_entry("SMITH", 77);
  e.child = 1234;  // the library sets it to -1
  ASSERT_EQ(index_insert(&e, &h), 1);
  EXPECT_TRUE(log.ops().empty());
  EXPECT_EQ(h.root_dirty, 1);
  index_flush(&h);
  // The root belongs to the header block, so a changed root goes out as one write of the whole
  // 1030 bytes, together with the free list head and the height.
  EXPECT_EQ(log.writes(), (std::vector<Op>{{'w', 0, 1030}}));
  index_close(&h);
  NodeView root = node_at(read_file(dir.file("A.IDX")), 0);
  ASSERT_EQ(root.entries.size(), 1u);
  EXPECT_STREQ(root.entries[0].key, "SMITH");
  EXPECT_EQ(root.entries[0].child, -1);
  EXPECT_EQ(root.entries[0].data, 77);
  EXPECT_EQ(root.used, 5 + 9);
}

// Nine leaves of 100-byte entries (height 2), the index then closed.
class NineLeaves : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("N.IDX");
    index_create(path_.c_str(), &h_, 0);
    // Ascending inserts leave full-ish left nodes behind; 60 entries of
    // 100 bytes make well over nine leaves.
    for (int i = 0; i < 60; i++) {
      // Counting from 100 keeps three digits, so K100 to K159 go in ascending.
      IndexEntry e = make_entry(key_of_size("K" + std::to_string(100 + i), 100), i);
      ASSERT_EQ(index_insert(&e, &h_), 1);
    }
    // Closing writes the changed nodes, which the raw read below depends on.
    index_close(&h_);
    auto file = read_file(path_);
    ASSERT_EQ(height_of(file), 2);
    NodeView root = node_at(file, 0);
    // At height 2 the root's children are the leaves. Taking left_child first and then each
    // entry's child lists them in key order.
    leaves_.push_back(root.left_child);
    for (const auto& e : root.entries) leaves_.push_back(e.child);
    ASSERT_GE(leaves_.size(), 9u);
    index_open(path_.c_str(), &h_, 0);
  }
  void TearDown() override {
    // A test may have closed the handle itself; the check is there to avoid a second close.
    if (h_.fd > 0) index_close(&h_);
  }
  ScratchDir dir_;
  std::string path_;
  IndexHandle h_{};
  std::vector<int32_t> leaves_;
};

TEST_F(NineLeaves, NinthNodeTakesTheFirstOnesSlotWritingItFirstWhenDirty) {
  IoLog log;
  int first_slot = -1;
  // The cache has eight slots, filled in turn from wherever the first node lands. Starting at slot
  // 5 the order is 5, 6, 7, 0, 1, 2, 3, 4, and the ninth node is back at 5.
  for (int i = 0; i < 8; i++) {
    get_node(leaves_[i]);
    if (i == 0) {
      first_slot = current_slot;
      // Marks the node just fetched. The other seven stay unchanged, so a write in the log can
      // come from this one alone.
      mark_dirty();
    }
    EXPECT_EQ(current_slot, (first_slot + i) % 8);
  }
  log.clear();
  get_node(leaves_[8]);
  EXPECT_EQ(current_slot, first_slot);
  // The order matters: the read fills the same slot, so the old node must be written first or its
  // change would be lost.
  EXPECT_EQ(log.ops(), (std::vector<Op>{{'w', leaves_[0], 1024}, {'r', leaves_[8], 1024}}));
  // The slot now holds the ninth node; the first comes back from the file.
  log.clear();
  get_node(leaves_[0]);
  EXPECT_EQ(log.reads(), (std::vector<Op>{{'r', leaves_[0], 1024}}));
}

TEST_F(NineLeaves, ReadingOnlyThenClosingWritesNothing) {
  IoLog log;
  EXPECT_EQ(keys_forward(&h_).size(), 60u);
  EXPECT_EQ(keys_backward(&h_).size(), 60u);
  // Shows that the walks did go to the file, without which an empty list of writes would prove
  // little.
  EXPECT_FALSE(log.reads().empty());
  index_close(&h_);
  EXPECT_TRUE(log.writes().empty());
}

TEST_F(NineLeaves, ChangedNodesReachTheFileOnlyOnFlushOrEviction) {
  // "K130x" sorts right after K130, since 'x' is above the padding's '.', so it lands among
  // existing keys in a leaf.
  IndexEntry e = make_entry(key_of_size("K130x", 20), 1);
  IoLog log;
  ASSERT_EQ(index_insert(&e, &h_), 1);  // fits its leaf: no split
  EXPECT_TRUE(log.writes().empty());
  // After an insert that doesn't split, the cursor's path ends at the leaf that took the entry.
  int32_t leaf = h_.path[h_.level].node_pos;
  index_flush(&h_);
  // The root is unchanged, so the header block isn't written again.
  EXPECT_EQ(log.writes(), (std::vector<Op>{{'w', leaf, 1024}}));
  log.clear();
  // The first flush cleared the dirty mark, so a second one has nothing to write.
  index_flush(&h_);
  EXPECT_TRUE(log.writes().empty());
}

TEST(IndexFile, TwoOpenIndexesNeverSeeEachOthersNodes) {
  ScratchDir dir;
  IndexHandle a;
  IndexHandle b;
  index_create(dir.file("A.IDX").c_str(), &a, 0);
  index_create(dir.file("B.IDX").c_str(), &b, 0);
  // Both grow the same way, so their nodes sit at equal positions.
  for (int i = 0; i < 12; i++) {
    // Twelve entries need 1200 bytes and split each root. The inserts alternate between the files,
    // so a cache that told nodes apart by position alone would mix A and B keys.
    IndexEntry ea = make_entry(key_of_size("A" + std::to_string(10 + i), 100), i);
    IndexEntry eb = make_entry(key_of_size("B" + std::to_string(10 + i), 100), i);
    ASSERT_EQ(index_insert(&ea, &a), 1);
    ASSERT_EQ(index_insert(&eb, &b), 1);
  }
  auto ka = keys_forward(&a);
  auto kb = keys_forward(&b);
  ASSERT_EQ(ka.size(), 12u);
  ASSERT_EQ(kb.size(), 12u);
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(ka[i][0], 'A');
    EXPECT_EQ(kb[i][0], 'B');
  }
  index_close(&a);
  // b's nodes stay in the cache and in b's file untouched by a's close.
  EXPECT_EQ(keys_backward(&b).front()[0], 'B');
  index_close(&b);
  // The checker reads the files by path, so it comes after both closes have written their nodes.
  EXPECT_TRUE(check_faults(dir.file("A.IDX"), 0).empty());
  EXPECT_TRUE(check_faults(dir.file("B.IDX"), 0).empty());
}

TEST(IndexFile, FreedNodesComeBackFromTheFreeListLastFreedFirst) {
  ScratchDir dir;
  std::string path = dir.file("F.IDX");
  IndexHandle h;
  index_create(path.c_str(), &h, 0);
  std::vector<IndexEntry> entries;
  for (int i = 0; i < 11; i++) {
    entries.push_back(make_entry(key_of_size("E" + std::to_string(10 + i), 100), i));
    // Inserts a copy, as the library sets child in the entry it is given.
    IndexEntry e = entries.back();
    ASSERT_EQ(index_insert(&e, &h), 1);
  }
  ASSERT_EQ(h.height, 2);
  // One delete leaves the right leaf under 507 bytes; it merges into the
  // left leaf, and the empty root then takes the merged leaf's place.
  IndexEntry gone = entries.back();
  ASSERT_EQ(index_delete(&gone, &h), 1);
  EXPECT_EQ(h.height, 1);
  index_flush(&h);
  auto file = read_file(path);
  EXPECT_EQ(height_of(file), 1);
  // Right leaf 1030 was freed by the merge, then 2054 when the root took over its entries, so the
  // list runs 2054, 1030, -1. A free node carries -2 in left_child and the next free position in
  // self_pos.
  EXPECT_EQ(free_head_of(file), 2054);
  NodeView merged = node_at(file, 2054);
  NodeView right = node_at(file, 1030);
  EXPECT_EQ(merged.left_child, -2);
  EXPECT_EQ(merged.self_pos, 1030);  // the free_head before it was freed
  EXPECT_EQ(right.left_child, -2);
  EXPECT_EQ(right.self_pos, -1);
  EXPECT_EQ(node_at(file, 0).entries.size(), 10u);

  // node_alloc takes no handle and works on current_index, so the test has to set it.
  current_index = &h;
  EXPECT_EQ(node_alloc(), 2054);
  EXPECT_EQ(h.free_head, 1030);
  index_flush(&h);
  EXPECT_EQ(free_head_of(read_file(path)), 1030);
  EXPECT_EQ(node_alloc(), 1030);
  EXPECT_EQ(h.free_head, -1);
  // With the list empty, the new node goes at the end of the file, here 1030 + 2 * 1024 = 3078.
  EXPECT_EQ(node_alloc(), static_cast<int32_t>(file.size()));
  // The three nodes taken above belong to no tree, so the handle is given up instead of closed.
  index_abandon(&h);
}

// ---- The fatal report ---------------------------------------------------------

std::string report(const char* text, long position) {
  return "\n  " + std::string(text) + " - Record Number " + std::to_string(position) + "\n";
}

// The report has two parts: the message with its record number on standard output, and the
// system's reason on standard error.
TEST(FatalReport, OpeningAMissingFileEndsWithMessage0) {
  ScratchDir dir;
  std::string path = dir.file("NONE.IDX");
  ChildResult r = run_in_child([&] {
    IndexHandle h;
    index_open(path.c_str(), &h, 1);
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, report("ERROR - CANNOT OPEN/CLOSE FILE", 0));
  EXPECT_EQ(r.err, "error: " + std::string(strerror(ENOENT)) + "\n");
}

TEST(FatalReport, AFileShorterThanTheHeaderEndsWithMessage1AtPosition0) {
  ScratchDir dir;
  std::string path = dir.file("SHORT.IDX");
  // One byte less than the 1030-byte header block.
  write_file(path, std::vector<uint8_t>(1029, 0));
  ChildResult r = run_in_child([&] {
    IndexHandle h;
    index_open(path.c_str(), &h, 1);
  });
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, report("ERROR WHILE READING FILE", 0));
  // A read that merely comes up short sets no errno, so the report gives EIO as the reason.
  EXPECT_EQ(r.err, "error: " + std::string(strerror(EIO)) + "\n");
}

// The fault hook is a plain function pointer, and a lambda that captures could not convert to one,
// so the chosen call is passed in globals. They are set in the child, which leaves the parent's
// copies alone.
char failing_op;
int32_t failing_position;

TEST(FatalReport, FailedWritesAndClosesEndWithMessage2AtTheirPosition) {
  struct Case {
    char op;
    int32_t position;  // where the failing call is, and what is printed
    int inserts;       // 11 make the root split and write node 1030 at once
  };
  // A failing close also ends in the writing message, not in the open/close one.
  for (Case c : {Case{'w', 0, 1}, Case{'w', 1030, 11}, Case{'c', 0, 1}}) {
    ScratchDir dir;
    std::string path = dir.file("W.IDX");
    ChildResult r = run_in_child([&] {
      IndexHandle h;
      index_create(path.c_str(), &h, 0);
      // Set after index_create, whose own write at position 0 would otherwise fail first.
      failing_op = c.op;
      failing_position = c.position;
      index_io_fault = [](char op, int16_t, int32_t position) {
        return op == failing_op && position == failing_position ? 1 : 0;
      };
      for (int i = 0; i < c.inserts; i++) {
        IndexEntry e = make_entry(key_of_size("W" + std::to_string(10 + i), 100));
        index_insert(&e, &h);
      }
      index_close(&h);
    });
    SCOPED_TRACE(std::string(1, c.op) + " at " + std::to_string(c.position));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, report("ERROR WHILE WRITING FILE", c.position));
    std::string why = c.op == 'w' ? strerror(ENOSPC) : strerror(EBADF);
    EXPECT_EQ(r.err, "error: " + why + "\n");
  }
}

// Globals again, because the exit step is a plain function pointer too and has to reach both.
jmp_buf fatal_jump;
int fatal_status;

TEST(FatalReport, AReplacedExitStepReturnsToTheCallerWhoAbandonsTheHandle) {
  ScratchDir dir;
  std::string path = dir.file("J.IDX");
  IndexHandle h;
  index_create(path.c_str(), &h, 0);
  IndexEntry e = make_entry("KEPT");
  index_insert(&e, &h);
  // Puts KEPT into the file; LOST, inserted after the reopen, exists just in memory when the flush
  // fails.
  index_close(&h);
  index_open(path.c_str(), &h, 0);
  e = make_entry("LOST");
  index_insert(&e, &h);

  index_io_fault = [](char op, int16_t, int32_t) { return op == 'w' ? 1 : 0; };
  void (*saved_exit)(int) = index_fatal_exit;
  // Leaves by longjmp, so the library's code after the report doesn't run and setjmp returns a
  // second time, now with 1.
  index_fatal_exit = [](int status) {
    fatal_status = status;
    longjmp(fatal_jump, 1);
  };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Changed only after the jump has landed. A plain local changed between setjmp and longjmp would
  // have no certain value afterwards.
  bool jumped = false;
  if (setjmp(fatal_jump) == 0)
    index_flush(&h);
  else
    jumped = true;
  std::string out = testing::internal::GetCapturedStdout();
  // Fetching the text also ends the capture; the text itself isn't needed.
  testing::internal::GetCapturedStderr();
  // Both hooks go back before the handle is used again: a later write would still fail, and a
  // later report would jump to a place this test has left.
  index_io_fault = nullptr;
  index_fatal_exit = saved_exit;
  // The handle still holds LOST as an unwritten change, and abandoning it drops that change
  // without another write.
  index_abandon(&h);

  EXPECT_TRUE(jumped);
  EXPECT_EQ(fatal_status, 1);
  EXPECT_EQ(out, report("ERROR WHILE WRITING FILE", 0));
  // Nothing of the lost change was written, and the file opens again.
  index_open(path.c_str(), &h, 0);
  EXPECT_EQ(keys_forward(&h), (std::vector<std::string>{"KEPT"}));
  index_close(&h);
}

}  // namespace
}  // namespace qvn::test
