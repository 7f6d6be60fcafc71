// The entry offsets of nodes read whole (host build): one table for each
// cache slot and one for the roots, which are told apart by their files.
#include "btree/index_offsets.h"

#include <string.h>

#include "btree/index_internal.h"

EntryOffsets walked_entries;

static EntryOffsets tables[INDEX_CACHE_SLOTS + 1];

static EntryOffsets* table_of(const IndexNode* node) {
  if (node == &current_index->root) return &tables[INDEX_CACHE_SLOTS];
  // The slot from the node's distance to the first slot's node.
  const uintptr_t distance = (uintptr_t)node - (uintptr_t)&node_cache[0].node;
  if (distance % sizeof(CacheSlot) != 0 || distance / sizeof(CacheSlot) >= INDEX_CACHE_SLOTS) return 0;
  return &tables[distance / sizeof(CacheSlot)];
}

void offsets_keep(const IndexNode* node, int32_t position) {
  EntryOffsets* table = table_of(node);
  if (!table) return;
  table->fd = current_index->fd;
  table->used = node->used;
  table->position = position;
  table->count = walked_entries.count;
  memcpy(table->at, walked_entries.at, sizeof table->at[0] * (size_t)walked_entries.count);
  memcpy(table->prefix, walked_entries.prefix, sizeof table->prefix[0] * (size_t)walked_entries.count);
}

const EntryOffsets* offsets_of(const IndexNode* node) {
  const EntryOffsets* table = table_of(node);
  if (!table || table->position == INDEX_NO_NODE) return 0;
  int32_t position = node == &current_index->root ? 0 : node->self_pos;
  if (table->position != position || table->used != node->used || table->fd != current_index->fd) return 0;
  return table;
}

const EntryOffsets* offsets_walk(const IndexNode* node) {
  EntryOffsets* table = table_of(node);
  if (!table) return 0;
  const int16_t most = (int16_t)(sizeof table->at / sizeof table->at[0]);
  int16_t n = 0;
  for (int16_t o = 0; o < node->used && n < most; n++) {
    const int16_t size = sound_entry_size(node, o);
    table->at[n] = o;
    table->prefix[n] = key_prefix_of(node->keys + o + 8, size - INDEX_ENTRY_FIXED);
    o = (int16_t)(o + size);
  }
  table->count = n;
  table->fd = current_index->fd;
  table->used = node->used;
  table->position = node == &current_index->root ? 0 : node->self_pos;
  return table;
}

void offsets_forget(const IndexNode* node) {
  EntryOffsets* table = current_index ? table_of(node) : 0;
  if (table) table->position = INDEX_NO_NODE;
}

void offsets_forget_all() {
  for (EntryOffsets& table : tables) table.position = INDEX_NO_NODE;
}
