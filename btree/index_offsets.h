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
#include <string.h>

#include "btree/index.h"

struct EntryOffsets {
  int16_t fd;
  int16_t used;
  int32_t position;  // INDEX_NO_NODE: the table describes no node
  int16_t count;
  int16_t at[INDEX_KEY_AREA / INDEX_ENTRY_FIXED + 1];
  uint32_t prefix[INDEX_KEY_AREA / INDEX_ENTRY_FIXED + 1];  // key_prefix of each key
};

// The first four bytes of the key at k (all four must lie inside its node
// or buffer) as a big-endian number, with the bytes from its NUL on as 0:
// two keys that differ in these compare as the numbers do.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "key_prefix turns a little-endian load around");
static inline uint32_t key_prefix(const uint8_t* k) {
  uint32_t x;
  memcpy(&x, k, sizeof x);
  x = __builtin_bswap32(x);
  // 80h in each byte that is 0, and in no other.
  const uint32_t zeros = ~(((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | x | 0x7F7F7F7Fu);
  if (!zeros) return x;
  const int kept = __builtin_clz(zeros);  // bits before the first NUL
  return kept == 0 ? 0 : x & (~(uint32_t)0 << (32 - kept));
}

// key_prefix of a key of length bytes, reading no byte past its NUL.
static inline uint32_t key_prefix_of(const uint8_t* k, int length) {
  if (length >= 4) return key_prefix(k);
  uint32_t x = 0;
  for (int i = 0; i < length; i++) x |= (uint32_t)k[i] << (24 - 8 * i);
  return x;
}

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
