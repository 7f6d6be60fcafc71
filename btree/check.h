// The integrity checker: walks an index file and reports every place where
// it breaks the tree rules, without ending the program (host build only).
//
// Rules checked: a header block of 1030 bytes and a height of 1 to 8; every
// node inside the file, at 1030 or beyond, not overlapping another node, its
// self_pos its own position; used within 0..1014; entries of at most 108
// bytes that end inside the used area with the key's NUL inside the entry;
// leaves exactly height - 1 levels below the root with -1 as left_child and
// as every child, inner nodes with no -1 among them; no node reached twice
// (a loop or a shared child); no node other than the root without entries;
// keys in non-descending byte order within nodes and across subtrees, and
// equal keys only when duplicates are allowed; the free list with every node
// marked -2, without a cycle and with no node that the tree also uses.
// A node below min_fill is not a fault: a split may leave one, and so may a
// delete whose sibling can neither merge nor lend.
#ifndef QVN_BTREE_CHECK_H
#define QVN_BTREE_CHECK_H

#include <stdint.h>

#include "btree/index.h"

// One fault: the position of the node it was found in (0 = the header block
// or the root) and a sentence.
typedef void (*IndexCheckProblem)(int32_t position, const char* message, void* context);
// Every entry that could be read, in key order.
typedef void (*IndexCheckVisitor)(const IndexEntry* entry, void* context);

// Gives the number of faults found (0 = sound), or -1 when the file cannot be
// opened for reading (nothing is then reported). Either callback may be null.
// The file is read on its own handle: flush an open index before checking it.
int index_check(const char* name, int duplicates, IndexCheckProblem problem, IndexCheckVisitor visit, void* context);

#endif
