// The index library: a B-tree of key texts, each with a 32-bit data value,
// kept in one file and walked in key order through a cursor.
//
// One source serves two builds: the host build (static library qvnbtree) and
// the DOS build (qvnbtree_dos). All integers are little-endian, as both
// targets store them; the records below are packed so that their layout is
// the file's layout.
//
// Results: 1 success, 0 not found or refused as a duplicate, -1 refused
// because the tree would grow past INDEX_MAX_LEVELS, -2 no entry to go to
// (the cursor then stays at that end and the caller's entry is untouched).
// Every file error is fatal: report_file_error prints its report and ends
// the program through index_fatal_exit.
#ifndef QVN_BTREE_INDEX_H
#define QVN_BTREE_INDEX_H

#include <stdint.h>

enum {
  INDEX_NODE_SIZE = 1024,
  INDEX_KEY_AREA = 1014,     // max_fill: the whole key area
  INDEX_MIN_FILL = 507,      // min_fill: below it a node is rebalanced after a delete
  INDEX_HEADER_SIZE = 1030,  // root node, free_head and height
  INDEX_ENTRY_MAX = 108,     // the largest entry, and every entry buffer
  INDEX_ENTRY_FIXED = 9,     // child, data and the key's NUL
  INDEX_KEY_MAX = 99,        // key bytes without the NUL
  INDEX_MAX_LEVELS = 8,      // steps in IndexHandle.path
  INDEX_CACHE_SLOTS = 8,
};

// Position values with a meaning of their own.
enum {
  INDEX_NO_NODE = -1,    // child / left_child of a leaf, end of the free list
  INDEX_FREE_MARK = -2,  // left_child of a node on the free list
};

// Results.
enum {
  INDEX_OK = 1,
  INDEX_NOT_FOUND = 0,
  INDEX_REFUSED = 0,    // equal key in an index without duplicates
  INDEX_TOO_DEEP = -1,  // the change would need a ninth level
  INDEX_END = -2,       // no entry to go to
};

#pragma pack(push, 1)

// IndexEntry: one entry; in a node it is entry_size = key length + 9 bytes.
// | Offset | Width | Field | Meaning                                          |
// | 0      | 4     | child | child after this entry; -1 in a leaf             |
// | 4      | 4     | data  | the caller's value (a QUORV.DAT byte position)   |
// | 8      | n + 1 | key   | key text of n <= 99 bytes and its NUL            |
// A buffer that holds one entry is always the full 108 bytes.
struct IndexEntry {
  int32_t child;
  int32_t data;
  char key[INDEX_KEY_MAX + 1];
};

// IndexNode: one node, 1024 bytes.
// | Offset | Width | Field      | Meaning                                      |
// | 0      | 4     | self_pos   | own position; in a free node the next free   |
// |        |       |            | node (-1 last); in the root not relied on    |
// | 4      | 2     | used       | key-area bytes holding entries, 0..1014      |
// | 6      | 4     | left_child | child before the first entry; -1 in a leaf,  |
// |        |       |            | -2 in a free node                            |
// | 10     | 1014  | keys       | entries back to back from offset 0; bytes    |
// |        |       |            | past used are written as zeros               |
struct IndexNode {
  int32_t self_pos;
  int16_t used;
  int32_t left_child;
  uint8_t keys[INDEX_KEY_AREA];
};

// One level of the cursor's way down.
// | Offset | Width | Field    | Meaning                                       |
// | 0      | 4     | node_pos | position of the node at this depth (0 = root) |
// | 4      | 2     | offset   | entry offset; -1 before the first, used after |
struct PathStep {
  int32_t node_pos;
  int16_t offset;
};

// IndexHandle: the control block of one open index, owned by the caller.
// | Offset | Width | Field      | Meaning                                      |
// | 0      | 2     | fd         | file handle of the index file                |
// | 2      | 2     | root_dirty | the header block differs from the file       |
// | 4      | 2     | level      | depth of the cursor's node, 0 = the root     |
// | 6      | 2     | duplicates | equal keys allowed                           |
// | 8      | 48    | path       | 8 PathSteps, depths 0 to 7                   |
// | 56     | 1024  | root       | image of the root node         \             |
// | 1080   | 4     | free_head  | first free node, -1 none        > header    |
// | 1084   | 2     | height     | levels of the tree, 1..8       /  block      |
// The last three fields are the file's first 1030 bytes, read and written
// as one unit.
struct IndexHandle {
  int16_t fd;
  int16_t root_dirty;
  int16_t level;
  int16_t duplicates;
  PathStep path[INDEX_MAX_LEVELS];
  IndexNode root;
  int32_t free_head;
  int16_t height;
};

#pragma pack(pop)

static_assert(sizeof(IndexEntry) == INDEX_ENTRY_MAX, "IndexEntry layout");
static_assert(sizeof(IndexNode) == INDEX_NODE_SIZE, "IndexNode layout");
static_assert(sizeof(PathStep) == 6, "PathStep layout");
static_assert(sizeof(IndexHandle) == 1086, "IndexHandle layout");

// ---- Opening and closing (index_file.cpp) -----------------------------------

// The step that ends the program after a fatal report; exit(1) unless the
// program replaces it (a pop-up that must return to its caller, a fuzzer).
// A replacement must not return (longjmp out of it); if it does, exit(1)
// follows. After a replacement has jumped out, call index_abandon on every
// handle that was open.
extern void (*index_fatal_exit)(int status);

// Called, when set, before a fatal report is written: a program whose
// screen is covered (a pop-up window) puts the screen back so that the report
// and what lay under the window both stay readable.
extern void (*index_before_report)(void);

int index_open(const char* name, IndexHandle* handle, int duplicates);
// The same for a reader: the file is opened read only, so an index on
// read-only media can be walked; a change to it fails as a write error.
int index_open_read(const char* name, IndexHandle* handle, int duplicates);
int index_create(const char* name, IndexHandle* handle, int duplicates);
int index_close(IndexHandle* handle);
void index_flush(IndexHandle* handle);
// Lets go of a handle without writing anything: its cache slots are emptied
// and its file is closed, errors ignored. For use after a fatal report that
// did not end the program.
void index_abandon(IndexHandle* handle);

// Fills a whole 108-byte entry: child -1, the data, the key cut to 99 bytes
// and the rest of the buffer zeroed. Gives 0 when the key had to be cut.
int index_make_entry(IndexEntry* entry, const char* key, int32_t data);

// ---- Cursor, navigation and search (index_nav.cpp) -------------------------

int index_before_first(IndexHandle* handle);
int index_after_last(IndexHandle* handle);
int index_next(IndexEntry* entry, IndexHandle* handle);
int index_prev(IndexEntry* entry, IndexHandle* handle);
int index_find(IndexEntry* entry, IndexHandle* handle);
int index_find_ge(IndexEntry* entry, IndexHandle* handle);
int index_locate(IndexEntry* entry, IndexHandle* handle);

// ---- Update (index_update.cpp) ----------------------------------------------

// 1 added; 0 equal key refused in an index without duplicates; -1 refused
// because a ninth level would be needed. Sets entry->child to -1.
int index_insert(IndexEntry* entry, IndexHandle* handle);
// 1 removed (entry then holds the entry removed); 0 not found; -1 refused in
// a tree of 8 levels whose root could have to split on the way.
int index_delete(IndexEntry* entry, IndexHandle* handle);

#endif
