// State and helpers shared by the parts of the index library; not for callers.
#ifndef QVN_BTREE_INDEX_INTERNAL_H
#define QVN_BTREE_INDEX_INTERNAL_H

#include <stdint.h>

#include "btree/index.h"

// Library state, one set for all open indexes.
extern CacheSlot node_cache[INDEX_CACHE_SLOTS];
extern IndexHandle* current_index;
extern IndexNode* current_node;
extern IndexNode* other_node;
extern int current_slot;
extern int cache_ready;
// Set while a delete re-fetches a node that it has just emptied: only then
// may a node other than the root hold no entry.
extern int empty_node_allowed;
// Whether the last insert_at_cursor split a node.
extern int insert_split;

void cache_init();
int cache_find(int32_t position);
void cache_load(int32_t position);
void cache_forget(IndexHandle* handle);
int slot_of(const IndexNode* node);     // -1 for a root image
void slot_detach(int slot);
void write_node(int16_t fd, int32_t position, IndexNode* node, int16_t count);

// A file that breaks the tree rules: the read-error report at that node.
[[noreturn]] void report_broken_node(int32_t position);
int32_t node_position(const IndexNode* node);
// Whether a node read from the file keeps the rules that the library leans
// on: used within the key area, every entry and its key's NUL inside it, no
// free mark, and -1 children exactly in a leaf.
int node_image_sound(const IndexNode* node);

// Entries inside a node, each checked against the node's used area.
int16_t node_entry_size(const IndexNode* node, int16_t offset);
int32_t node_child(const IndexNode* node, int16_t offset);
IndexEntry* node_entry(IndexNode* node, int16_t offset);
void copy_from_node(IndexEntry* destination, const IndexNode* node, int16_t offset);
int key_compare(const char* a, const char* b);
// Makes sure the key of a caller's 108-byte buffer ends inside it.
void seal_key(IndexEntry* entry);

// The most entries that a sound tree in a file of this length can hold.
int32_t entry_bound();

// Navigation helpers on current_index and current_node.
void go_level(int depth, int32_t position);
int16_t next_offset(int16_t offset);
int16_t prev_offset(int16_t limit);
int16_t last_offset();
int16_t step_back(int16_t offset);
int16_t find_prev_offset(const IndexNode* node, int16_t limit);
int node_search(const IndexEntry* entry, int16_t* match, int16_t* before);

// Update helpers.
int insert_at_cursor(IndexEntry* entry, IndexHandle* handle);
void split_node(int level, IndexEntry* entry, IndexEntry* promoted);
void place_entry(int level, IndexEntry* entry);
int rebalance(int32_t position, int16_t used);
void replace_at_cursor(IndexEntry* entry);
void node_insert_entry(IndexNode* node, const IndexEntry* entry, int16_t offset);
void node_remove_entry(IndexNode* node, int16_t offset);
void open_gap(IndexNode* node, int16_t offset, int16_t size);
void close_gap(IndexNode* node, int16_t offset, int16_t size);

#endif
