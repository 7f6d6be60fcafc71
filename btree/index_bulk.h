// Bulk build of an index file from entries that arrive in key order, for the
// host's tools (host build only). The file comes out as the library itself
// would keep it: every rule of the tree holds, the index_check checker
// passes it, and both builds of the library open, walk and change it.
//
// Nodes are filled as far as the next entry allows; a node that the next
// entry does not fit in gives its last entry to its parent, and a new node
// starts with the entry that arrived, so no node but the root is ever left
// without an entry. Only the nodes on the rightmost path are held in memory
// (at most 8 of them), each written once when it is complete; no node is
// read back. The root is written last, at position 0 with the header block;
// the free list is empty.
//
//     IndexBulk bulk;
//     index_bulk_begin(&bulk, "QUORV.IDX", 1);
//     for (each contact in key order) {
//         index_make_entry(&e, key, position);
//         if (index_bulk_add(&bulk, &e) != 1) ...;   // out of order, or too deep
//     }
//     index_bulk_finish(&bulk);
//
// File errors are fatal, as everywhere in the library (report_file_error);
// after a replaced index_fatal_exit has jumped out, index_bulk_abandon lets
// go of the file, which the caller then removes.
#ifndef QVN_BTREE_INDEX_BULK_H
#define QVN_BTREE_INDEX_BULK_H

#include <stdint.h>

#include "btree/index.h"

// One level of the rightmost path: the node being filled there.
struct IndexBulkLevel {
  IndexNode node;
  int32_t position;  // -1 until a parent needs it; the top node never does
  int16_t last;      // offset of the node's last entry, -1 when it has none
};

struct IndexBulk {
  int16_t fd;
  int16_t duplicates;
  int16_t levels;  // levels in use, 1 to 8; level 0 holds the leaf
  int32_t next_position;
  int32_t count;        // entries added
  IndexEntry previous;  // the last entry added, for the order check
  IndexBulkLevel level[INDEX_MAX_LEVELS];
};

// Creates (or truncates) the file. Gives 1.
int index_bulk_begin(IndexBulk* bulk, const char* name, int duplicates);
// Adds an entry after all the entries added before it; its child field is
// ignored. 1 added; 0 refused because its key sorts before the previous
// entry's (byte order, as the library compares), or equals it in an index
// without duplicates; -1 refused because a ninth level would be needed.
// A refused entry changes nothing.
int index_bulk_add(IndexBulk* bulk, const IndexEntry* entry);
// Writes the nodes still open and the header block, and closes the file.
// Gives 1.
int index_bulk_finish(IndexBulk* bulk);
// Closes the file without finishing it; errors are ignored.
void index_bulk_abandon(IndexBulk* bulk);

#endif
