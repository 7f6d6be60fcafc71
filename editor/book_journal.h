// The undo journal of one change to the book: before the change writes into
// a file, the bytes it is about to cover are kept (once for each place), and
// the file's length at the start is noted. A change that fails part way is
// undone by writing the kept bytes back and cutting every file to its first
// length, so that the book is exactly as it was.
//
// The kept bytes live in a DOS memory block of their own, outside the
// program's 64 KiB; a change that would need more than it holds fails before
// that write, and is undone like any other.
#ifndef QVN_EDITOR_BOOK_JOURNAL_H
#define QVN_EDITOR_BOOK_JOURNAL_H

#include <stdint.h>

// A change of one contact touches a few nodes of each index (the way down,
// a sibling, a parent), each kept once: 24 places of up to a header block
// (1,030 bytes) each.
enum { JOURNAL_FILES = 4, JOURNAL_IMAGES = 24, JOURNAL_POOL_BYTES = JOURNAL_IMAGES * 1030 };

// Takes the memory block; false when DOS has none that large.
bool journal_init();
// Starts a change to the files fds (at most JOURNAL_FILES) and watches every
// write of the index library from now on. False when a file's length cannot
// be had (nothing has been written).
bool journal_begin(const int16_t* fds, int count);
// Keeps what a write of count bytes at fd's current position would cover;
// false when it cannot (the write must then not happen). The index library
// asks this itself; the editor's own writes ask it too.
bool journal_before_write(int16_t fd, int16_t count);
// The change is over: writes are no longer watched and the kept bytes are
// dropped (journal_undo may then no longer be called).
void journal_end();
// Puts every file back as it was at journal_begin, through the same
// handles; false when some write or cut failed. Ends the change.
bool journal_undo();

#endif
