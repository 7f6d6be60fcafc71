// The address book as the editor keeps it: QUORV.CFG, QUORV.DAT and both
// indexes in one folder, written exactly as the host tool qvnbook writes
// them, so that `qvnbook check` passes after any change.
//
// QUORV.DAT has no header: contact i is the ContactRecord at byte 536 x i;
// a new contact goes at the end; a deleted contact's record is overwritten
// with zero bytes and left in place, so that no other contact moves.
// QUORV.IDX holds every live contact once under its name key, QUORV.CDX
// under its company key (dialer/contact_keys.h), each entry's data being the
// contact's byte position.
//
// A change writes the record first, then the index entries, then flushes
// both indexes; every byte it overwrites is kept first (book_journal.h), so
// that a write that fails (a full disk, a read-only file, a fault) undoes the
// whole change and the book is as it was.
#ifndef QVN_EDITOR_BOOK_H
#define QVN_EDITOR_BOOK_H

#include <stdint.h>

#include "btree/index.h"
#include "dialer/config_record.h"
#include "dialer/contact_record.h"

enum { BOOK_BY_NAME = 0, BOOK_BY_COMPANY = 1 };

// book_open.
enum { BOOK_OPENED = 1, BOOK_MISSING = 0, BOOK_INCOMPLETE = -1, BOOK_NO_MEMORY = -2 };
// Changes.
enum {
  BOOK_CHANGED = 1,
  BOOK_UNCHANGED = 0,     // a write failed; the book is as it was
  BOOK_DAMAGED = -1,      // a write failed and putting the book back failed too
  BOOK_UNSOUND = -2       // the book breaks its own rules (an index lacks the contact): nothing changed
};

// The indexes, by name and by company; open while the book is.
extern IndexHandle book_index[2];
// True when the book's files could be opened for reading only.
extern bool book_read_only;
// The name of the file that book_open found missing (BOOK_INCOMPLETE).
extern const char* book_missing_file;

// Names the folder: "" for the current one, else a path to which a
// backslash is added when it lacks one. False when the path is too long.
bool book_set_folder(const char* folder);
// Opens the book's data file and both indexes.
int book_open();
// Makes an empty book in the folder (QUORV.CFG with the built-in defaults
// unless one is there, an empty QUORV.DAT, QUORV.IDX and QUORV.CDX) and
// opens it; false when a file cannot be made.
bool book_create();
void book_close();

// Reads the contact at a byte position; false when there is none whole.
bool book_read_contact(int32_t position, ContactRecord* record);
// QUORV.CFG as the dialer reads it: the built-in default record under what
// the file holds (carriage returns dropped, a Ctrl-Z ends it).
void book_read_config(ConfigRecord* config);

// The index entry of a contact in one order (child -1).
void book_entry_for(int order, const ContactRecord* record, int32_t position, IndexEntry* entry);

// The changes; position gives the new contact's place after an add.
int book_add(const ContactRecord* record, int32_t* position);
int book_replace(int32_t position, const ContactRecord* record);
int book_remove(int32_t position);
int book_save_config(const ConfigRecord* config);

#endif
