// Host build: the entry offsets of the nodes lately read whole. The check of
// a node read walks every entry anyway; with the offsets at hand, a search
// of that node compares the keys in place instead of walking from key to key
// again, where each step has to wait for the last key's NUL to be found. The
// root's offsets come from the check as the file is opened.
//
// A table is known by the node's file, position and used, and is forgotten
// whenever its node changes: open_gap and close_gap forget their node's, a
// borrow that cuts a sibling short forgets the sibling's, and every other
// change of a node (nav_forget) forgets them all. A search that finds no
// table walks the node for one.
#ifndef QVN_BTREE_INDEX_OFFSETS_H
#define QVN_BTREE_INDEX_OFFSETS_H

#include <stdint.h>

#include "btree/index.h"

struct EntryOffsets {
  int16_t fd;
  int16_t used;
  int32_t position;  // INDEX_NO_NODE: the table describes no node
  int16_t count;
  int16_t at[INDEX_KEY_AREA / INDEX_ENTRY_FIXED + 1];
};

// Where node_image_sound puts the offsets of the node it walks.
extern EntryOffsets walked_entries;

// Keeps what node_image_sound just found for node, a node of current_index
// at position (0 for its root).
void offsets_keep(const IndexNode* node, int32_t position);
// The table of node (current_index's root or a cache slot's node), or null.
const EntryOffsets* offsets_of(const IndexNode* node);
// Walks node, whose image is sound, for a table of its own; null for a node
// that has no place for one.
const EntryOffsets* offsets_walk(const IndexNode* node);
void offsets_forget(const IndexNode* node);
void offsets_forget_all();

#endif
