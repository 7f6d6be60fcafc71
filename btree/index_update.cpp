// Inserting and deleting entries: splits that grow the tree at the top,
// merges and borrows that keep nodes filled, and the root giving way to its
// only child.
#include <string.h>

#include "btree/index.h"
#include "btree/index_internal.h"
#if __STDC_HOSTED__
#include "btree/index_offsets.h"
#endif

// Every edit of a node starts with nav_forget, or with nav_forget_node for
// the one node that a gap opens or closes in: the cursor's walks must not
// remember the node as it was.
void open_gap(IndexNode* node, int16_t offset, int16_t size) {
  nav_forget_node(node);
  if (offset < 0 || offset > node->used || node->used + size > INDEX_KEY_AREA) report_broken_node(node_position(node));
  memmove(node->keys + offset + size, node->keys + offset, node->used - offset);
}

void close_gap(IndexNode* node, int16_t offset, int16_t size) {
  nav_forget_node(node);
  if (offset < 0 || size < 0 || offset + size > node->used) report_broken_node(node_position(node));
  memmove(node->keys + offset, node->keys + offset + size, node->used - offset - size);
}

void node_insert_entry(IndexNode* node, const IndexEntry* entry, int16_t offset) {
  int16_t size = entry_size(entry);
  open_gap(node, offset, size);
  memcpy(node->keys + offset, entry, size);
  node->used = (int16_t)(node->used + size);
}

void node_remove_entry(IndexNode* node, int16_t offset) {
  int16_t size = node_entry_size(node, offset);
  close_gap(node, offset, size);
  node->used = (int16_t)(node->used - size);
}

// The offset just after the cursor's entry at a level, where a new entry goes.
static int16_t insertion_offset(const IndexNode* node, int16_t cursor) {
  if (cursor == -1) return 0;
  return (int16_t)(cursor + node_entry_size(node, cursor));
}

static int16_t split_point(const IndexNode* node) { return find_prev_offset(node, (int16_t)(node->used / 2 + 4)); }

void split_node(int level, IndexEntry* entry, IndexEntry* promoted) {
  nav_forget();
  IndexHandle* h = current_index;
  IndexNode* node = current_node;
  int16_t ins = h->path[level].offset;
  int16_t mid = split_point(node);
  if (mid == ins)
    memcpy(promoted, entry, sizeof *promoted);
  else {
    copy_from_node(promoted, node, mid);
    node_remove_entry(node, mid);
  }
  int s = cache_take_slot();
  other_node = &node_cache[s].node;
  int16_t right = (int16_t)(node->used - mid);
  memcpy(other_node->keys, node->keys + mid, right);
  other_node->self_pos = node_alloc();
  other_node->used = right;
  other_node->left_child = promoted->child;
  node->used = mid;
  promoted->child = other_node->self_pos;
  if (ins < mid)
    node_insert_entry(node, entry, ins);
  else if (ins > mid)
    node_insert_entry(other_node, entry, (int16_t)(ins - entry_size(promoted) - mid));
  write_node(h->fd, other_node->self_pos, other_node, INDEX_NODE_SIZE);
}

void place_entry(int level, IndexEntry* entry) {
  // A split came first when the root gives way and forgot all there was;
  // an insert into one node forgets what is known of that node.
  nav_forget_walks();
  IndexHandle* h = current_index;
  if (level >= 0) {
    node_insert_entry(current_node, entry, h->path[level].offset);
    return;
  }
  // Callers refuse the change beforehand when a ninth level would be needed.
  if (h->height >= INDEX_MAX_LEVELS) report_broken_node(0);
  for (int d = INDEX_MAX_LEVELS - 1; d > 0; d--) h->path[d] = h->path[d - 1];
  // The root's own self_pos may still name the child it once took over,
  // by now a free node or another node's place: allocating first keeps it
  // from passing for the left half's identity while the cache is scanned.
  int32_t left_pos = node_alloc();
  memcpy(other_node, &h->root, sizeof h->root);
  other_node->self_pos = left_pos;
  write_node(h->fd, other_node->self_pos, other_node, INDEX_NODE_SIZE);
  h->root.left_child = other_node->self_pos;
  h->root.used = 0;
  node_insert_entry(&h->root, entry, 0);
  h->path[0].node_pos = 0;
  h->path[0].offset = 0;
  h->level = 0;
  h->height++;
  h->root_dirty = 1;
}

int insert_at_cursor(IndexEntry* entry, IndexHandle* handle, int* split_out) {
  current_index = handle;
  IndexEntry a;
  IndexEntry b;
  memcpy(&a, entry, sizeof a);
  int split = 0;
  for (;;) {
    int16_t level = handle->level;
    handle->path[level].offset = insertion_offset(current_node, handle->path[level].offset);
    mark_dirty();
    if (current_node->used + entry_size(&a) <= INDEX_KEY_AREA) {
      place_entry(level, &a);
      break;
    }
    split_node(level, &a, &b);
    split = 1;
    memcpy(&a, &b, sizeof a);
    handle->level--;
    if (handle->level == -1) {
      place_entry(-1, &b);
      break;
    }
    go_level(handle->level, handle->path[handle->level].node_pos);
  }
  if (split_out) *split_out = split;
  if (split) index_search(entry, handle, 0);
  return 1;
}

// Whether inserting entry at the cursor (in a leaf) would split every node
// up to the root. Reads the nodes on the way but changes nothing.
static int root_would_split(const IndexEntry* entry) {
  IndexHandle* h = current_index;
  int16_t size = entry_size(entry);
  for (int level = h->level; level >= 0; level--) {
    go_level(level, h->path[level].node_pos);
    int16_t ins = insertion_offset(current_node, h->path[level].offset);
    if (current_node->used + size <= INDEX_KEY_AREA) return 0;
    if (level == 0) return 1;
    int16_t mid = split_point(current_node);
    if (mid != ins) size = node_entry_size(current_node, mid);
  }
  return 0;
}

static int insert_entry(IndexEntry* entry, IndexHandle* handle) {
  seal_key(entry);
  int found = index_search(entry, handle, 0);
  if (found && !handle->duplicates) return INDEX_REFUSED;
  entry->child = INDEX_NO_NODE;
  if (handle->height >= INDEX_MAX_LEVELS) {
    if (root_would_split(entry)) return INDEX_TOO_DEEP;
    go_level(handle->level, handle->path[handle->level].node_pos);
  }
  return insert_at_cursor(entry, handle, 0);
}

void replace_at_cursor(IndexEntry* entry, int* split) {
  IndexHandle* h = current_index;
  go_level(h->level, h->path[h->level].node_pos);
  int16_t o = h->path[h->level].offset;
  entry->child = node_child(current_node, o);
  node_remove_entry(current_node, o);
  step_back(o);
  insert_at_cursor(entry, h, split);
  mark_dirty();
}

// Fetches the underfull node again; it may have been written out empty.
static IndexNode* refetch(int depth, int32_t position) {
  fetch_level(depth, position, 1);
  return current_node;
}

int rebalance(int32_t position, int16_t used) {
  nav_forget();
  IndexHandle* h = current_index;
  int node_depth = h->level;
  int parent_depth = node_depth - 1;
  h->level = (int16_t)parent_depth;
  int16_t s0 = h->path[parent_depth].offset;
  go_level(parent_depth, h->path[parent_depth].node_pos);
  IndexNode* parent = current_node;
  int16_t s1 = next_offset(s0);
  IndexEntry sep;

  if (s1 < parent->used) {
    // The right sibling.
    if (node_entry_size(parent, s1) + used >= INDEX_KEY_AREA) return 0;
    copy_from_node(&sep, parent, s1);
    int32_t right_pos = sep.child;
    if (right_pos == position) report_broken_node(node_position(parent));
    h->level = (int16_t)node_depth;
    go_level(node_depth, right_pos);
    IndexNode* right = current_node;
    int right_slot = slot_of(right);
    other_node = right;
    IndexNode* node = refetch(node_depth, position);
    int16_t k = entry_size(&sep);
    if (node->used + right->used + k >= INDEX_KEY_AREA && right->used <= node->used + k) return 0;
    sep.child = right->left_child;
    node_insert_entry(node, &sep, node->used);
    mark_dirty();
    if (node->used + right->used < INDEX_KEY_AREA) {
      memcpy(node->keys + node->used, right->keys, right->used);
      node->used = (int16_t)(node->used + right->used);
      node_free(right->self_pos, right);
      slot_detach(right_slot);
      h->level = (int16_t)parent_depth;
      return 1;
    }
    copy_from_node(&sep, right, 0);
    int16_t first = entry_size(&sep);
    close_gap(right, 0, first);
    right->used = (int16_t)(right->used - first);
    right->left_child = sep.child;
    if (right_slot >= 0) node_cache[right_slot].dirty = 1;
    h->level = (int16_t)parent_depth;
    replace_at_cursor(&sep, 0);
    return 0;
  }

  // The node is its parent's last child: the left sibling.
  if (s0 == -1) return 0;
  if (node_entry_size(parent, s0) + used >= INDEX_KEY_AREA) return 0;
  copy_from_node(&sep, parent, s0);
  int16_t t0 = step_back(s0);
  int32_t left_pos = t0 == -1 ? parent->left_child : node_child(parent, t0);
  if (left_pos == position) report_broken_node(node_position(parent));
  h->level = (int16_t)node_depth;
  go_level(node_depth, left_pos);
  IndexNode* left = current_node;
  int16_t t = last_offset();
  int left_slot = slot_of(left);
  other_node = left;
  IndexNode* node = refetch(node_depth, position);
  int16_t k = entry_size(&sep);
  if (node->used + left->used + k >= INDEX_KEY_AREA && left->used <= node->used + k) return 0;
  if (left_slot >= 0) node_cache[left_slot].dirty = 1;
  h->path[node_depth].offset = 0;
  sep.child = node->left_child;
  node_insert_entry(node, &sep, 0);
  if (node->used + left->used < INDEX_KEY_AREA) {
    memcpy(left->keys + left->used, node->keys, node->used);
    left->used = (int16_t)(left->used + node->used);
    int node_slot = slot_of(node);
    node_free(node->self_pos, node);
    slot_detach(node_slot);
    h->level = (int16_t)parent_depth;
    h->path[parent_depth].offset = s0;
    return 1;
  }
  node->left_child = node_child(left, t);
  copy_from_node(&sep, left, t);
  left->used = t;
#if __STDC_HOSTED__
  // Cut short without a gap closed in it.
  offsets_forget(left);
#endif
  mark_dirty();
  h->level = (int16_t)parent_depth;
  h->path[parent_depth].offset = s0;
  replace_at_cursor(&sep, 0);
  return 0;
}

// Puts the cursor on the leaf copy of an entry that was just copied up into
// an inner node: in key order it follows the inner copy (or an identical
// twin), so the first entry with its key and data that sits in a leaf.
static void cursor_to_leaf_copy(const IndexEntry* entry, IndexHandle* handle) {
  IndexEntry work;
  memcpy(&work, entry, sizeof work);
  int r = index_find(&work, handle);
  int32_t bound = entry_bound();
  for (int32_t steps = 0;; steps++) {
    if (r != 1 || key_compare(work.key, entry->key) != 0 || steps > bound)
      report_broken_node(node_position(current_node));
    if (work.data == entry->data && handle->level == handle->height - 1) return;
    r = index_next(&work, handle);
  }
}

// The root, empty, takes over the whole image of its only child, which
// goes to the free list.
static void absorb_only_child(IndexHandle* handle) {
  nav_forget();
  int32_t child = handle->root.left_child;
  refetch(1, child);
  int slot = slot_of(current_node);
  memcpy(&handle->root, current_node, sizeof handle->root);
  handle->height--;
  node_free(child, current_node);
  slot_detach(slot);
}

// Used of the node at a depth of the cursor's path.
static int16_t used_at(int depth) {
  go_level(depth, current_index->path[depth].node_pos);
  return current_node->used;
}

// Whether the delete of the entry under the cursor could split the root, in
// a tree that has no level left to grow. A delete grows nodes in two ways
// only: an inner entry gives way to a longer successor (chain A, from the
// entry's depth up), and a borrow puts a sibling's entry in place of a
// separator (chain B, anywhere on the path, after merges below it). Each
// puts at most one entry of at most 108 bytes into a node on the path, and
// a split sends one such entry up, so a node that holds at most 906 bytes
// stops a chain. Without either way, the delete only takes bytes out.
// Reads the nodes on the way; the cursor is as it was afterwards.
static int delete_could_split_root(IndexHandle* h) {
  const int16_t roomy = INDEX_KEY_AREA - INDEX_ENTRY_MAX;
  if (h->root.used <= roomy) return 0;
  const int depth = h->level;
  const int leaf = h->height - 1;
  const int16_t offset = h->path[depth].offset;
  go_level(depth, h->path[depth].node_pos);
  const int16_t old_size = node_entry_size(current_node, offset);
  const int16_t node_used = current_node->used;
  int32_t child = node_child(current_node, offset);
  int grow_a = 0;
  int16_t leaf_left;
  int result = 0;
  if (child == INDEX_NO_NODE) {
    leaf_left = (int16_t)(node_used - old_size);
  } else {
    // The successor: the first entry of the leftmost leaf under child.
    for (int d = depth + 1; d <= leaf; d++) {
      go_level(d, child);
      child = current_node->left_child;
    }
    int16_t successor = node_entry_size(current_node, 0);
    leaf_left = (int16_t)(current_node->used - successor);
    if (node_used - old_size + successor > INDEX_KEY_AREA) {
      grow_a = 1;
      result = 1;
      for (int d = depth - 1; d >= 1 && result; d--)
        if (used_at(d) <= roomy) result = 0;
    }
  }
  if (!result && leaf_left < INDEX_MIN_FILL) {
    // Chain B reaches the root only through the node at depth 1: by
    // overflowing it (after chain A may have added an entry to it too),
    // or by merges that empty every level below the root's child until
    // a borrow replaces one of the root's own separators. A node split
    // by chain A may be left with little; it counts as emptied.
    int16_t p1 = used_at(1);
    if (p1 + INDEX_ENTRY_MAX * (grow_a ? 2 : 1) > INDEX_KEY_AREA)
      result = 1;
    else {
      result = 1;
      for (int d = 1; d < leaf && result; d++) {
        int split_by_a = grow_a && d >= 2 && d <= depth;
        if (!split_by_a && used_at(d) >= INDEX_MIN_FILL + INDEX_ENTRY_MAX) result = 0;
      }
    }
  }
  h->level = (int16_t)depth;
  h->path[depth].offset = offset;
  go_level(depth, h->path[depth].node_pos);
  return result;
}

static int delete_entry(IndexEntry* entry, IndexHandle* handle) {
  if (!index_locate(entry, handle)) return 0;
  if (handle->height >= INDEX_MAX_LEVELS && delete_could_split_root(handle)) return INDEX_TOO_DEEP;
  if (entry->child != INDEX_NO_NODE) {
    int depth = handle->level;
    int32_t child = entry->child;
    while (child != INDEX_NO_NODE) {
      handle->level++;
      go_level(handle->level, child);
      handle->path[handle->level].offset = -1;
      child = current_node->left_child;
    }
    int leaf_level = handle->level;
    handle->path[leaf_level].offset = 0;
    IndexEntry successor;
    copy_from_node(&successor, current_node, 0);
    handle->level = (int16_t)depth;
    int split = 0;
    replace_at_cursor(&successor, &split);
    if (split)
      cursor_to_leaf_copy(&successor, handle);
    else {
      handle->level = (int16_t)leaf_level;
      handle->path[leaf_level].offset = 0;
    }
  }
  for (;;) {
    go_level(handle->level, handle->path[handle->level].node_pos);
    node_remove_entry(current_node, handle->path[handle->level].offset);
    mark_dirty();
    if (handle->level == 0) {
      if (handle->root.used == 0 && handle->root.left_child != INDEX_NO_NODE) absorb_only_child(handle);
      break;
    }
    if (current_node->used >= INDEX_MIN_FILL) break;
    if (rebalance(handle->path[handle->level].node_pos, current_node->used) != 1) break;
  }
  // A root without entries above a child is never left by this library,
  // but a file may hold one; a node emptied under it has no sibling to
  // rebalance with, and the root takes its place instead.
  while (handle->root.used == 0 && handle->root.left_child != INDEX_NO_NODE) absorb_only_child(handle);
  index_search(entry, handle, 0);
  return 1;
}

// Nodes change only in here: what the cursor's walks remember of them is
// forgotten before and after. An insert keeps the entry offsets of the nodes
// it leaves as they were, since each of its changes forgets its own node's.
int index_insert(IndexEntry* entry, IndexHandle* handle) {
  nav_forget_walks();
  int result = insert_entry(entry, handle);
  nav_forget_walks();
  return result;
}

int index_delete(IndexEntry* entry, IndexHandle* handle) {
  nav_forget();
  int result = delete_entry(entry, handle);
  nav_forget();
  return result;
}
