// The node cache that all open indexes share, node access, and the checks
// that keep a damaged file from leading the library outside a node.
#include <string.h>

#include "btree/index.h"
#include "btree/index_internal.h"
#if __STDC_HOSTED__
#include "btree/index_offsets.h"
#endif

CacheSlot node_cache[INDEX_CACHE_SLOTS];
IndexHandle* current_index;
IndexNode* current_node;
IndexNode* other_node;
int current_slot;
int cache_ready;
#if QVN_INDEX_QUICK
uint8_t search_first_byte;
uint16_t search_start;
const IndexNode* search_start_node;
#endif

void cache_init() {
  for (int i = 0; i < INDEX_CACHE_SLOTS; i++) {
    node_cache[i].dirty = 0;
    node_cache[i].fd = 0;
    node_cache[i].node.self_pos = INDEX_NO_NODE;
  }
}

int cache_find(int32_t position) {
  // A node is in one slot at most, so the slot last used, where a walk
  // comes back to most often, can be asked first.
  const CacheSlot* last = &node_cache[current_slot];
  if (last->node.self_pos == position && last->fd == current_index->fd) return 1;
  int16_t fd = current_index->fd;
  for (const CacheSlot* slot = node_cache; slot < node_cache + INDEX_CACHE_SLOTS; slot++) {
    if (slot->node.self_pos == position && slot->fd == fd) {
      current_slot = (int)(slot - node_cache);
      return 1;
    }
  }
  return 0;
}

int cache_take_slot() {
  int s = (current_slot + 1) % INDEX_CACHE_SLOTS;
  CacheSlot* slot = &node_cache[s];
  if (slot->dirty) write_node(slot->fd, slot->node.self_pos, &slot->node, INDEX_NODE_SIZE);
  slot->fd = current_index->fd;
  slot->dirty = 0;
  // Until it is filled the slot must not pass for the node it held.
  slot->node.self_pos = INDEX_NO_NODE;
  return s;
}

void cache_load(int32_t position) {
  if (position < INDEX_HEADER_SIZE) report_broken_node(position);
  int s = cache_take_slot();
  current_slot = s;
  CacheSlot* slot = &node_cache[s];
  read_at(position, &slot->node, INDEX_NODE_SIZE);
  int16_t last;
  if (slot->node.self_pos != position || !node_image_sound(&slot->node, &last)) {
    // Emptied first, so that nothing finds the damaged image later.
    slot->node.self_pos = INDEX_NO_NODE;
    slot->fd = 0;
    report_broken_node(position);
  }
  nav_remember_end(position, &slot->node, last);
#if QVN_INDEX_QUICK
  if (search_first_byte) search_start_node = &slot->node;
#endif
#if __STDC_HOSTED__
  offsets_keep(&slot->node, position);
#endif
}

void cache_forget(IndexHandle* handle) {
  nav_forget();
  for (int i = 0; i < INDEX_CACHE_SLOTS; i++) {
    if (node_cache[i].fd == handle->fd) {
      node_cache[i].node.self_pos = INDEX_NO_NODE;
      node_cache[i].dirty = 0;
    }
  }
}

void get_node(int32_t position) {
  if (!cache_find(position)) cache_load(position);
  current_node = &node_cache[current_slot].node;
}

int slot_of(const IndexNode* node) {
  for (int i = 0; i < INDEX_CACHE_SLOTS; i++)
    if (node == &node_cache[i].node) return i;
  return -1;
}

void mark_dirty() {
  if (current_node == &current_index->root) {
    current_index->root_dirty = 1;
    return;
  }
  int s = slot_of(current_node);
  if (s >= 0) node_cache[s].dirty = 1;
}

void slot_detach(int slot) {
  if (slot < 0) return;
  node_cache[slot].dirty = 0;
  node_cache[slot].fd = 0;
}

int32_t node_position(const IndexNode* node) {
  if (current_index && node == &current_index->root) return 0;
  return node->self_pos;
}

// ---- Entries ----------------------------------------------------------------

static int16_t key_length(const char* key, int16_t room) {
#if __STDC_HOSTED__
  if (room <= 0) return -1;
  const uint8_t* nul = find_nul_inside(reinterpret_cast<const uint8_t*>(key), room);
  return nul ? (int16_t)(nul - reinterpret_cast<const uint8_t*>(key)) : (int16_t)-1;
#else
  for (int16_t n = 0; n < room; n++)
    if (key[n] == 0) return n;
  return -1;
#endif
}

int16_t entry_size(const void* entry) {
  int16_t n = key_length(static_cast<const IndexEntry*>(entry)->key, INDEX_KEY_MAX + 1);
  if (n < 0) n = INDEX_KEY_MAX;
  return (int16_t)(n + INDEX_ENTRY_FIXED);
}

void copy_entry(void* destination, const void* source) { memcpy(destination, source, entry_size(source)); }

void seal_key(IndexEntry* entry) {
  if (key_length(entry->key, INDEX_KEY_MAX + 1) < 0) entry->key[INDEX_KEY_MAX] = 0;
}

int index_make_entry(IndexEntry* entry, const char* key, int32_t data) {
  memset(entry, 0, sizeof *entry);
  entry->child = INDEX_NO_NODE;
  entry->data = data;
#if __STDC_HOSTED__
  size_t length = strnlen(key, INDEX_KEY_MAX + 1);
  const int cut = length > INDEX_KEY_MAX;
  memcpy(entry->key, key, cut ? (size_t)INDEX_KEY_MAX : length);
  return !cut;
#else
  int whole = 1;
  int n = 0;
  while (key[n] != 0) {
    if (n == INDEX_KEY_MAX) {
      whole = 0;
      break;
    }
    entry->key[n] = key[n];
    n++;
  }
  return whole;
#endif
}

int key_compare(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  while (*p != 0 && *p == *q) {
    p++;
    q++;
  }
  return (int)*p - (int)*q;
}

// Size of the entry at offset, which must start and end inside the node's
// used area, with its key's NUL there too.
int16_t node_entry_size(const IndexNode* node, int16_t offset) {
  int16_t used = node->used;
  if (offset < 0 || used > INDEX_KEY_AREA || offset + INDEX_ENTRY_FIXED > used) report_broken_node(node_position(node));
  int16_t room = (int16_t)(used - offset - 8);
  if (room > INDEX_KEY_MAX + 1) room = INDEX_KEY_MAX + 1;
  int16_t n = key_length(reinterpret_cast<const char*>(node->keys + offset + 8), room);
  if (n < 0) report_broken_node(node_position(node));
  return (int16_t)(n + INDEX_ENTRY_FIXED);
}

IndexEntry* node_entry(IndexNode* node, int16_t offset) {
  node_entry_size(node, offset);
  return reinterpret_cast<IndexEntry*>(node->keys + offset);
}

int32_t node_child(const IndexNode* node, int16_t offset) {
  node_entry_size(node, offset);
  return load_long(node->keys + offset);
}

void copy_from_node(IndexEntry* destination, const IndexNode* node, int16_t offset) {
  int16_t size = node_entry_size(node, offset);
  memcpy(destination, node->keys + offset, size);
}

#if !__STDC_HOSTED__
// The walk over the entries on DOS, where every node read passes it. While
// more than the largest entry's 108 bytes are left, a key's room is its
// whole 100 bytes and the last entry lies ahead: those entries take a
// shorter loop, which DI walks; the last ones take the full loop, which also
// notes where each began. In a
// leaf the short loops AND the children into ESI, which must end as -1; in
// an inner node each child is compared. AL stays 0 for the key scans. With
// a search's head start, the short loops begin with a copy that also notes
// in search_start each entry whose key's first byte is below AH
// (search_first_byte; 0 notes none), and leave it at the first that is
// not. Gives the last entry's address, or 0 when an entry breaks the rules.
__attribute__((noinline)) static const uint8_t* walk_entries(const uint8_t* entry, const uint8_t* end, int leaf) {
  uint16_t di = (uint16_t)(uintptr_t)entry, bx = (uint16_t)(uintptr_t)end, last = 0;
#if QVN_INDEX_QUICK
  search_start = 0;
  uint16_t ax = (uint16_t)(search_first_byte << 8);
#define QVN_NOTE_SMALLER(note, scan, next)          \
  "jmp " #scan "f\n"                                \
  #note ":\n\t"                                   \
  "movw %%di, %[start]\n\t"
#define QVN_NOTE_NEXT(note, scan, fast_loop_end)     \
  #scan ":\n\t"                                   \
  "cmpw %[fast_end], %%di\n\t"                    \
  "jae " #fast_loop_end "f\n\t"                   \
  "cmpb %%ah, 8(%%di)\n\t"                        \
  "jb " #note "b\n"
#define QVN_START_OPERAND , [start] "=m"(search_start)
#else
  uint16_t ax = 0;
#define QVN_NOTE_SMALLER(note, scan, next) "jmp " #next "f\n"
#define QVN_NOTE_NEXT(note, scan, fast_loop_end)
#define QVN_START_OPERAND
#endif
  uint16_t fast_end = (uint16_t)(end - entry > INDEX_ENTRY_MAX ? bx - INDEX_ENTRY_MAX : di);
#define QVN_KEY_SCAN    \
  "addw $8, %%di\n\t"   \
  "movw $100, %%cx\n\t" \
  "repne scasb\n\t"     \
  "jne 8f\n\t"
  __asm__ volatile(
      "xorb %%al, %%al\n\t"
      "orl $-1, %%esi\n\t"
      "testw %%dx, %%dx\n\t"
      "jz 5f\n\t"
      // Leaves: every child -1.
      QVN_NOTE_SMALLER(11, 12, 14)
#if QVN_INDEX_QUICK
      "andl (%%di), %%esi\n\t" QVN_KEY_SCAN
#endif
      QVN_NOTE_NEXT(11, 12, 14)
      "13:\n\t"
      "andl (%%di), %%esi\n\t" QVN_KEY_SCAN
      "14:\n\t"
      "cmpw %[fast_end], %%di\n\t"
      "jb 13b\n\t"
      "incl %%esi\n\t"
      "jnz 8f\n"
      "15:\n\t"
      "movw %%bx, %%cx\n\t"
      "subw %%di, %%cx\n\t"
      "subw $8, %%cx\n\t"
      "jle 8f\n\t"
      "cmpw $100, %%cx\n\t"
      "jbe 16f\n\t"
      "movw $100, %%cx\n"
      "16:\n\t"
      "cmpl $-1, (%%di)\n\t"
      "jne 8f\n\t"
      "movw %%di, %%dx\n\t"
      "addw $8, %%di\n\t"
      "repne scasb\n\t"
      "jne 8f\n\t"
      "cmpw %%bx, %%di\n\t"
      "jb 15b\n\t"
      "jmp 9f\n"
      // Inner nodes: no child -1.
      "5:\n\t"
      QVN_NOTE_SMALLER(21, 22, 24)
#if QVN_INDEX_QUICK
      "cmpl $-1, (%%di)\n\t"
      "je 8f\n\t" QVN_KEY_SCAN
#endif
      QVN_NOTE_NEXT(21, 22, 24)
      "23:\n\t"
      "cmpl $-1, (%%di)\n\t"
      "je 8f\n\t" QVN_KEY_SCAN
      "24:\n\t"
      "cmpw %[fast_end], %%di\n\t"
      "jb 23b\n"
      "25:\n\t"
      "movw %%bx, %%cx\n\t"
      "subw %%di, %%cx\n\t"
      "subw $8, %%cx\n\t"
      "jle 8f\n\t"
      "cmpw $100, %%cx\n\t"
      "jbe 26f\n\t"
      "movw $100, %%cx\n"
      "26:\n\t"
      "cmpl $-1, (%%di)\n\t"
      "je 8f\n\t"
      "movw %%di, %%dx\n\t"
      "addw $8, %%di\n\t"
      "repne scasb\n\t"
      "jne 8f\n\t"
      "cmpw %%bx, %%di\n\t"
      "jb 25b\n\t"
      "jmp 9f\n"
      "8:\n\t"
      "xorw %%dx, %%dx\n"
      "9:"
      : "+D"(di), "=d"(last) QVN_START_OPERAND
      : "b"(bx), "1"((uint16_t)leaf), [fast_end] "m"(fast_end), "a"(ax)
      : "ecx", "esi", "cc", "memory");
#undef QVN_KEY_SCAN
#undef QVN_NOTE_SMALLER
#undef QVN_NOTE_NEXT
#undef QVN_START_OPERAND
  return (const uint8_t*)(uintptr_t)last;
}
#endif

int node_image_sound(const IndexNode* node, int16_t* last) {
  int16_t used = node->used;
  if (used < 0 || used > INDEX_KEY_AREA || node->left_child == INDEX_FREE_MARK) return 0;
  int leaf = node->left_child == INDEX_NO_NODE;
  const uint8_t* entry = node->keys;
  const uint8_t* end = node->keys + used;
  if (used == 0) {
#if __STDC_HOSTED__
    walked_entries.count = 0;
#endif
    *last = -1;
    return 1;
  }
#if !__STDC_HOSTED__
  const uint8_t* previous = walk_entries(entry, end, leaf);
  if (!previous) return 0;
#else
  const uint8_t* previous = 0;
  int16_t count = 0;
  while (entry < end) {
    int16_t room = (int16_t)(end - entry - 8);
    if (room < 1) return 0;
    if (room > INDEX_KEY_MAX + 1) room = INDEX_KEY_MAX + 1;
    const uint8_t* nul = find_nul_inside(entry + 8, room);
    if (!nul) return 0;
    if ((load_long(entry) == INDEX_NO_NODE) != leaf) return 0;
    previous = entry;
    walked_entries.prefix[count] = key_prefix_of(entry + 8, (int)(nul - entry - 8));
    walked_entries.at[count++] = (int16_t)(entry - node->keys);
    entry = nul + 1;
  }
  walked_entries.count = count;
#endif
  *last = (int16_t)(previous - node->keys);
  return 1;
}
