// Bulk build of an index file from entries in key order: the nodes of the
// rightmost path are filled in memory and each one is written once, when
// the entry after it no longer fits.
#include "btree/index_bulk.h"

#include <string.h>

#include "btree/file_io.h"
#include "btree/index.h"
#include "btree/index_internal.h"

static void start_node(IndexBulkLevel* level, int32_t left_child) {
  memset(&level->node, 0, sizeof level->node);
  level->node.self_pos = INDEX_NO_NODE;
  level->node.used = 0;
  level->node.left_child = left_child;
  level->position = INDEX_NO_NODE;
  level->last = -1;
}

// A node's place in the file is handed out when its parent first points at
// it, in the order the parents need them.
static int32_t position_of(IndexBulk* bulk, int depth) {
  IndexBulkLevel* level = &bulk->level[depth];
  if (level->position == INDEX_NO_NODE) {
    level->position = bulk->next_position;
    bulk->next_position += INDEX_NODE_SIZE;
  }
  return level->position;
}

static void append(IndexBulkLevel* level, const IndexEntry* entry) {
  level->last = level->node.used;
  node_insert_entry(&level->node, entry, level->node.used);
}

static void write_level(IndexBulk* bulk, int depth) {
  IndexBulkLevel* level = &bulk->level[depth];
  level->node.self_pos = position_of(bulk, depth);
  write_node(bulk->fd, level->node.self_pos, &level->node, INDEX_NODE_SIZE);
}

// Whether adding an entry of this size would need a ninth level.
static int too_deep(const IndexBulk* bulk, int16_t size) {
  for (int depth = 0; depth < bulk->levels; depth++) {
    const IndexBulkLevel* level = &bulk->level[depth];
    if (level->node.used + size <= INDEX_KEY_AREA) return 0;
    // The node's last entry moves up.
    size = (int16_t)(level->node.used - level->last);
  }
  return bulk->levels >= INDEX_MAX_LEVELS;
}

// Puts an entry (its child already set) at the end of the node at depth;
// a full node is written and its last entry goes up, to stand before the
// new node that the entry starts.
static void push(IndexBulk* bulk, int depth, IndexEntry* entry) {
  IndexBulkLevel* level = &bulk->level[depth];
  if (level->node.used + entry_size(entry) <= INDEX_KEY_AREA) {
    append(level, entry);
    return;
  }
  if (depth + 1 == bulk->levels) {
    // The tree grows at the top: the full node becomes the first child
    // of a new one.
    start_node(&bulk->level[depth + 1], position_of(bulk, depth));
    bulk->levels++;
  }
  IndexEntry up;
  copy_from_node(&up, &level->node, level->last);
  level->node.used = level->last;
  write_level(bulk, depth);
  start_node(level, up.child);
  append(level, entry);
  up.child = position_of(bulk, depth);
  push(bulk, depth + 1, &up);
}

int index_bulk_begin(IndexBulk* bulk, const char* name, int duplicates) {
  memset(bulk, 0, sizeof *bulk);
  bulk->fd = create_or_fail(name);
  bulk->duplicates = duplicates ? 1 : 0;
  bulk->levels = 1;
  bulk->next_position = INDEX_HEADER_SIZE;
  start_node(&bulk->level[0], INDEX_NO_NODE);
  return 1;
}

int index_bulk_add(IndexBulk* bulk, const IndexEntry* entry) {
  IndexEntry e;
  memcpy(&e, entry, sizeof e);
  seal_key(&e);
  e.child = INDEX_NO_NODE;
  if (bulk->count > 0) {
    int order = key_compare(bulk->previous.key, e.key);
    if (order > 0 || (order == 0 && !bulk->duplicates)) return INDEX_REFUSED;
  }
  if (too_deep(bulk, entry_size(&e))) return INDEX_TOO_DEEP;
  memcpy(&bulk->previous, &e, sizeof e);
  bulk->count++;
  push(bulk, 0, &e);
  return INDEX_OK;
}

int index_bulk_finish(IndexBulk* bulk) {
  int top = bulk->levels - 1;
  for (int depth = 0; depth < top; depth++) write_level(bulk, depth);
#pragma pack(push, 1)
  struct {
    IndexNode root;
    int32_t free_head;
    int16_t height;
  } header;
#pragma pack(pop)
  static_assert(sizeof header == INDEX_HEADER_SIZE, "header block layout");
  memcpy(&header.root, &bulk->level[top].node, sizeof header.root);
  header.root.self_pos = 0;
  header.free_head = INDEX_NO_NODE;
  header.height = bulk->levels;
  write_node(bulk->fd, 0, &header.root, INDEX_HEADER_SIZE);
  int16_t fd = bulk->fd;
  bulk->fd = 0;
  close_or_fail(fd);
  return INDEX_OK;
}

void index_bulk_abandon(IndexBulk* bulk) {
  if (bulk->fd > 0) file_close(bulk->fd);
  bulk->fd = 0;
}
