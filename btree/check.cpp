// The integrity checker: reads an index file on a handle of its own and
// reports every break of the tree rules, never ending the program.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "btree/check.h"
#include "btree/file_io.h"
#include "btree/index_internal.h"

namespace {

struct CheckRun {
  int16_t fd;
  int32_t length;
  int16_t height;
  int duplicates;
  IndexCheckProblem problem;
  IndexCheckVisitor visit;
  void* context;
  int faults;
  std::vector<int32_t> tree_nodes;
  int have_previous;
  IndexEntry previous;
};

void fault(CheckRun* run, int32_t position, const char* format, long a = 0, long b = 0) {
  char text[160];
  snprintf(text, sizeof text, format, a, b);
  run->faults++;
  if (run->problem) run->problem(position, text, run->context);
}

int read_exact(CheckRun* run, int32_t position, void* buffer, int16_t count) {
  return file_seek(run->fd, position) == position && file_read(run->fd, buffer, count) == count;
}

int node_in_file(CheckRun* run, int32_t position, const char* what) {
  if (position < INDEX_HEADER_SIZE || position > run->length - INDEX_NODE_SIZE) {
    fault(run, position, what, (long)position, (long)run->length);
    return 0;
  }
  return 1;
}

void take_entry(CheckRun* run, int32_t position, const IndexEntry* entry) {
  if (run->have_previous) {
    int c = key_compare(run->previous.key, entry->key);
    if (c > 0)
      fault(run, position, "key out of order: it sorts before the entry that precedes it");
    else if (c == 0 && !run->duplicates)
      fault(run, position, "equal keys in an index without duplicates");
  }
  memcpy(&run->previous, entry, sizeof *entry);
  run->have_previous = 1;
  if (run->visit) run->visit(entry, run->context);
}

// Entry offsets of a node's key area, as far as they keep inside it.
int parse_entries(CheckRun* run, const IndexNode* node, int32_t position, int16_t* offsets) {
  int count = 0;
  int16_t offset = 0;
  while (offset < node->used) {
    if (offset + INDEX_ENTRY_FIXED > node->used) {
      fault(run, position, "entry at offset %ld runs past the used area (%ld bytes)", offset, node->used);
      break;
    }
    const uint8_t* key = node->keys + offset + 8;
    int16_t room = (int16_t)(node->used - offset - 8);
    int16_t n = -1;
    for (int16_t i = 0; i < room && i <= INDEX_KEY_MAX; i++)
      if (key[i] == 0) {
        n = i;
        break;
      }
    if (n < 0) {
      fault(run, position, "key at offset %ld has no NUL within 99 bytes inside the used area", offset);
      break;
    }
    offsets[count++] = offset;
    offset = (int16_t)(offset + n + INDEX_ENTRY_FIXED);
  }
  return count;
}

void walk(CheckRun* run, const IndexNode* given, int32_t position, int depth) {
  IndexNode node;
  if (depth == 0)
    memcpy(&node, given, sizeof node);
  else {
    if (!node_in_file(run, position, "child position %ld is not a node inside the file (length %ld)")) return;
    if (std::find(run->tree_nodes.begin(), run->tree_nodes.end(), position) != run->tree_nodes.end()) {
      fault(run, position, "node reached a second time: a loop or a shared child");
      return;
    }
    run->tree_nodes.push_back(position);
    if (!read_exact(run, position, &node, INDEX_NODE_SIZE)) {
      fault(run, position, "node cannot be read");
      return;
    }
    if (node.self_pos != position)
      fault(run, position, "self_pos is %ld, not the node's position", (long)node.self_pos);
    if (node.left_child == INDEX_FREE_MARK) {
      fault(run, position, "node of the tree is marked free (left_child -2)");
      return;
    }
  }
  if (node.used < 0 || node.used > INDEX_KEY_AREA) {
    fault(run, position, "used is %ld, outside 0..1014", node.used);
    return;
  }
  if (depth > 0 && node.used == 0) fault(run, position, "node other than the root holds no entry");

  int16_t offsets[INDEX_KEY_AREA / INDEX_ENTRY_FIXED + 1];
  int count = parse_entries(run, &node, position, offsets);

  int leaf = depth >= run->height - 1;
  int no_children = 0;
  int children = 0;
  (node.left_child == INDEX_NO_NODE ? no_children : children)++;
  for (int i = 0; i < count; i++) {
    int32_t child;
    memcpy(&child, node.keys + offsets[i], 4);
    (child == INDEX_NO_NODE ? no_children : children)++;
  }
  if (leaf && children)
    fault(run, position, "node at depth %ld, where the leaves are, has a child other than -1", depth);
  else if (!leaf && !children)
    fault(run, position, "leaf at depth %ld, but the leaves are at depth %ld", depth, run->height - 1);
  else if (!leaf && no_children)
    fault(run, position, "inner node at depth %ld has -1 as a child", depth);

  if (!leaf && node.left_child != INDEX_NO_NODE) walk(run, nullptr, node.left_child, depth + 1);
  for (int i = 0; i < count; i++) {
    IndexEntry entry;
    memset(&entry, 0, sizeof entry);
    int16_t size = (int16_t)(strlen(reinterpret_cast<const char*>(node.keys + offsets[i] + 8)) + INDEX_ENTRY_FIXED);
    memcpy(&entry, node.keys + offsets[i], size);
    take_entry(run, position, &entry);
    if (!leaf && entry.child != INDEX_NO_NODE) walk(run, nullptr, entry.child, depth + 1);
  }
}

void check_free_list(CheckRun* run, int32_t head, std::vector<int32_t>* free_nodes) {
  int32_t position = head;
  while (position != INDEX_NO_NODE) {
    if (!node_in_file(run, position, "free list names %ld, which is not a node inside the file (length %ld)")) return;
    if (std::find(free_nodes->begin(), free_nodes->end(), position) != free_nodes->end()) {
      fault(run, position, "free list comes back to this node: a cycle");
      return;
    }
    if (std::find(run->tree_nodes.begin(), run->tree_nodes.end(), position) != run->tree_nodes.end())
      fault(run, position, "node is on the free list and in the tree");
    free_nodes->push_back(position);
    IndexNode head_bytes;
    if (!read_exact(run, position, &head_bytes, 10)) {
      fault(run, position, "free node cannot be read");
      return;
    }
    if (head_bytes.left_child != INDEX_FREE_MARK)
      fault(run, position, "node on the free list is not marked -2 (left_child %ld)", (long)head_bytes.left_child);
    position = head_bytes.self_pos;
  }
}

void check_overlaps(CheckRun* run, std::vector<int32_t> all) {
  std::sort(all.begin(), all.end());
  for (size_t i = 1; i < all.size(); i++)
    if (all[i] != all[i - 1] && all[i] - all[i - 1] < INDEX_NODE_SIZE)
      fault(run, all[i], "node overlaps the node at %ld", (long)all[i - 1]);
}

}  // namespace

int index_check(const char* name, int duplicates, IndexCheckProblem problem, IndexCheckVisitor visit, void* context) {
  CheckRun run{};
  run.fd = file_open_ro(name);
  if (run.fd < 0) return -1;
  run.duplicates = duplicates;
  run.problem = problem;
  run.visit = visit;
  run.context = context;
  run.length = file_length(run.fd);

  struct {
    IndexNode root;
    int32_t free_head;
    int16_t height;
  } __attribute__((packed)) header;
  static_assert(sizeof header == INDEX_HEADER_SIZE, "header block");
  if (run.length < INDEX_HEADER_SIZE || !read_exact(&run, 0, &header, INDEX_HEADER_SIZE)) {
    fault(&run, 0, "file of %ld bytes is shorter than the 1030-byte header block", (long)run.length);
    file_close(run.fd);
    return run.faults;
  }
  run.height = header.height;
  if (header.height < 1 || header.height > INDEX_MAX_LEVELS) {
    fault(&run, 0, "height is %ld, outside 1..8", header.height);
    run.height = header.height < 1 ? 1 : INDEX_MAX_LEVELS;
  }
  if (header.root.left_child == INDEX_FREE_MARK)
    fault(&run, 0, "root is marked free (left_child -2)");
  else
    walk(&run, &header.root, 0, 0);

  std::vector<int32_t> free_nodes;
  check_free_list(&run, header.free_head, &free_nodes);
  std::vector<int32_t> all = run.tree_nodes;
  all.insert(all.end(), free_nodes.begin(), free_nodes.end());
  check_overlaps(&run, all);
  file_close(run.fd);
  return run.faults;
}
