// State and helpers shared by the parts of the index library; not for callers.
#ifndef QVN_BTREE_INDEX_INTERNAL_H
#define QVN_BTREE_INDEX_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "btree/index.h"

#if __STDC_HOSTED__ && defined(__SSE2__)
#include <emmintrin.h>
#endif

#pragma pack(push, 1)

// CacheSlot: one of the 8 slots of the node cache that all open indexes share.
// | Offset | Width | Field | Meaning                                           |
// | 0      | 2     | dirty | the node image differs from the file              |
// | 2      | 2     | fd    | file the node belongs to; 0 = none                |
// | 4      | 1024  | node  | the node; self_pos -1 marks an empty slot         |
struct CacheSlot {
  int16_t dirty;
  int16_t fd;
  IndexNode node;
};

#pragma pack(pop)

static_assert(sizeof(CacheSlot) == 1028, "CacheSlot layout");

// Report messages: 0 open/create failed, 1 read failed or the file breaks the
// tree rules, 2 write or close failed.
enum {
  INDEX_MSG_OPEN = 0,
  INDEX_MSG_READ = 1,
  INDEX_MSG_WRITE = 2,
};

// The file wrappers: each succeeds or ends the program.
[[noreturn]] void report_file_error(int message, int32_t position);
int16_t open_or_fail(const char* name);
int16_t create_or_fail(const char* name);
void close_or_fail(int16_t fd);
void read_at(int32_t position, void* buffer, int16_t count);
void write_at(int16_t fd, int32_t position, const void* buffer, int16_t count);

// Node access for navigation and update.
void get_node(int32_t position);
void mark_dirty();
int cache_take_slot();
int32_t node_alloc();
void node_free(int32_t position, IndexNode* node);
void copy_entry(void* destination, const void* source);
int16_t entry_size(const void* entry);
int index_search(IndexEntry* entry, IndexHandle* handle, int exact);

// Library state, one set for all open indexes.
extern CacheSlot node_cache[INDEX_CACHE_SLOTS];
extern IndexHandle* current_index;
extern IndexNode* current_node;
extern IndexNode* other_node;
extern int current_slot;
extern int cache_ready;

void cache_init();
int cache_find(int32_t position);
void cache_load(int32_t position);
void cache_forget(IndexHandle* handle);
int slot_of(const IndexNode* node);  // -1 for a root image
void slot_detach(int slot);
void write_node(int16_t fd, int32_t position, IndexNode* node, int16_t count);

// A file that breaks the tree rules: the read-error report at that node.
[[noreturn]] void report_broken_node(int32_t position);
int32_t node_position(const IndexNode* node);
// Whether a node read from the file keeps the rules that the library leans
// on: used within the key area, every entry and its key's NUL inside it, no
// free mark, and -1 children exactly in a leaf. *last receives the offset of
// its last entry (-1 when it has none), which the walk found anyway.
int node_image_sound(const IndexNode* node, int16_t* last);

// The first NUL among the room bytes from p, or null. On the host memchr;
// on DOS one REPNE SCASB inline, since every key of every node read is
// passed this way and a call costs as much as a short key.
static inline const uint8_t* find_nul(const uint8_t* p, int16_t room) {
#if __STDC_HOSTED__
  return static_cast<const uint8_t*>(memchr(p, 0, (size_t)room));
#else
  uint16_t count = (uint16_t)room;
  uint8_t found;
  __asm__("repne scasb\n\tsete %[found]"
          : "+D"(p), "+c"(count), [found] "=qm"(found)
          : "a"((uint8_t)0), "m"(*(const uint8_t(*)[INDEX_KEY_MAX + 1])p)
          : "cc");
  return found ? p - 1 : 0;
#endif
}

#if __STDC_HOSTED__
// find_nul for a room that lies wholly inside its buffer, as in the check of
// a node read, where the room ends at the node's used bytes: one look at 32
// bytes, where most keys end, before the call.
static inline const uint8_t* find_nul_inside(const uint8_t* p, int16_t room) {
#if defined(__SSE2__)
  if (room >= 32) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i* v = reinterpret_cast<const __m128i*>(p);
    const unsigned low = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v), zero));
    const unsigned high = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 1), zero));
    const unsigned bits = low | high << 16;
    if (bits) return p + __builtin_ctz(bits);
  }
#endif
  return find_nul(p, room);
}
#endif

// Entries of a node whose image is known to be sound: every node is checked
// as it is read, the root as the file is opened, and the library's own
// changes keep them so. The walks of the cursor and the search run on these;
// the key's NUL is known to lie within the longest key's room.
static inline int16_t sound_entry_size(const IndexNode* node, int16_t offset) {
  const uint8_t* key = node->keys + offset + 8;
  return (int16_t)(find_nul(key, INDEX_KEY_MAX + 1) - key + INDEX_ENTRY_FIXED);
}

// A long of a node's key area, where entries lie at any byte offset (a load
// of its own: the DOS build would call memcpy for it).
static inline int32_t load_long(const uint8_t* p) {
  typedef int32_t __attribute__((may_alias, aligned(1))) UnalignedLong;
  return *reinterpret_cast<const UnalignedLong*>(p);
}

static inline int32_t sound_child(const IndexNode* node, int16_t offset) { return load_long(node->keys + offset); }

// Forgets what the walks remember of a node's last entry; called whenever
// nodes may change or another file may take a handle's place.
void nav_forget();
#if __STDC_HOSTED__
// nav_forget for a change of one node, and for the bounds of an insert,
// which change no node themselves: the entry offsets of the other nodes
// (index_offsets.h) stay known.
void nav_forget_node(const IndexNode* node);
void nav_forget_walks();
#else
static inline void nav_forget_node(const IndexNode*) { nav_forget(); }
static inline void nav_forget_walks() { nav_forget(); }
#endif
// Remembers the offset of the last entry of the node at position of
// current_index's file, as the node check found it.
void nav_remember_end(int32_t position, const IndexNode* node, int16_t last);

#if QVN_INDEX_QUICK
// A search's head start, which the dialer's build has. While index_search fetches a node,
// search_first_byte holds the sought key's first byte, and the check of a
// node read from the file notes in search_start the last entry whose key
// begins with a smaller byte (0 for none). Keys are in order, so every entry
// before that one is smaller than the sought key as well, and the search of
// that node (search_start_node) begins there: a letter jump passes most of a
// node read for it only once.
extern uint8_t search_first_byte;
extern uint16_t search_start;
extern const IndexNode* search_start_node;
#endif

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
// go_level that also takes a node without entries: only a delete that has
// just emptied a node fetches it again this way.
void fetch_level(int depth, int32_t position, int allow_empty);
int16_t next_offset(int16_t offset);
int16_t prev_offset(int16_t limit);
int16_t last_offset();
int16_t step_back(int16_t offset);
int16_t find_prev_offset(const IndexNode* node, int16_t limit);
int node_search(const IndexEntry* entry, int16_t* match, int16_t* before);

// Update helpers.
// split, when not null, tells whether a node split on the way.
int insert_at_cursor(IndexEntry* entry, IndexHandle* handle, int* split);
void split_node(int level, IndexEntry* entry, IndexEntry* promoted);
void place_entry(int level, IndexEntry* entry);
int rebalance(int32_t position, int16_t used);
void replace_at_cursor(IndexEntry* entry, int* split);
void node_insert_entry(IndexNode* node, const IndexEntry* entry, int16_t offset);
void node_remove_entry(IndexNode* node, int16_t offset);
void open_gap(IndexNode* node, int16_t offset, int16_t size);
void close_gap(IndexNode* node, int16_t offset, int16_t size);

#endif
