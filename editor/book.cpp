#include "editor/book.h"

#include <dos.h>
#include <fcntl.h>
#include <setjmp.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dialer/contact_keys.h"
#include "editor/book_journal.h"
#include "editor/screen_keep.h"

// DOS paths are at most 64 characters and a file name.
enum { PATH_SIZE = 80 };

IndexHandle book_index[2];
bool book_read_only;
const char* book_missing_file;

static const char file_template[] = "QUORV.   ";
static char path[PATH_SIZE];
static int data_file = -1;

static const char* with_extension(const char* extension) {
  size_t n = strlen(path);
  memcpy(path + n - 3, extension, 3);
  return path;
}

static const char* const index_extensions[2] = {"IDX", "CDX"};

bool book_set_folder(const char* folder) {
  size_t n = strlen(folder);
  bool slash = n == 0 || folder[n - 1] == '\\' || folder[n - 1] == ':';
  if (n + 1 + sizeof file_template > sizeof path) return false;
  strcpy(path, folder);
  if (!slash) strcat(path, "\\");
  strcat(path, file_template);
  return true;
}

static bool exists(const char* extension) {
  int fd = open(with_extension(extension), O_RDONLY | O_BINARY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

static bool writable(const char* extension) {
  int fd = open(with_extension(extension), O_RDWR | O_BINARY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int book_open() {
  static bool memory_taken;
  if (!memory_taken) {
    if (!journal_init()) return BOOK_NO_MEMORY;
    memory_taken = true;
  }
  static const char* const needed[3] = {"DAT", "IDX", "CDX"};
  static const char* const names[3] = {"QUORV.DAT", "QUORV.IDX", "QUORV.CDX"};
  int present = 0;
  book_missing_file = 0;
  for (int i = 0; i < 3; ++i) {
    if (exists(needed[i]))
      ++present;
    else if (!book_missing_file)
      book_missing_file = names[i];
  }
  if (present == 0) return BOOK_MISSING;
  if (present < 3) return BOOK_INCOMPLETE;

  book_read_only = !writable("DAT") || !writable("IDX") || !writable("CDX");
  data_file = open(with_extension("DAT"), (book_read_only ? O_RDONLY : O_RDWR) | O_BINARY);
  if (data_file < 0) return BOOK_INCOMPLETE;
  for (int order = 0; order < 2; ++order) {
    const char* name = with_extension(index_extensions[order]);
    if (book_read_only)
      index_open_read(name, &book_index[order], 1);
    else
      index_open(name, &book_index[order], 1);
  }
  return BOOK_OPENED;
}

bool book_create() {
  if (!exists("CFG")) {
    int fd = open(with_extension("CFG"), O_RDWR | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
    if (fd < 0) return false;
    bool ok = write(fd, &config_default, sizeof config_default) == (int)sizeof config_default;
    if (close(fd) != 0 || !ok) return false;
  }
  int fd = open(with_extension("DAT"), O_RDWR | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
  if (fd < 0 || close(fd) != 0) return false;
  // The files are there and writable: the index library's own create cannot
  // fail but on a fault of the disk, which its report then tells.
  for (int order = 0; order < 2; ++order) {
    IndexHandle* handle = &book_index[order];
    index_create(with_extension(index_extensions[order]), handle, 1);
    index_close(handle);
  }
  return book_open() == BOOK_OPENED;
}

void book_close() {
  for (int order = 0; order < 2; ++order)
    if (book_index[order].fd > 0) index_close(&book_index[order]);
  if (data_file >= 0) close(data_file);
  data_file = -1;
}

bool book_read_contact(int32_t position, ContactRecord* record) {
  if (position < 0 || lseek(data_file, position, SEEK_SET) != position) return false;
  return read(data_file, record, sizeof *record) == (int)sizeof *record;
}

void book_read_config(ConfigRecord* config) {
  memcpy(config, &config_default, sizeof *config);
  int fd = open(with_extension("CFG"), O_RDONLY | O_TEXT);
  if (fd < 0) return;
  // A text-mode read drops carriage returns inside the buffer it is given;
  // only the bytes it gives back go over the defaults.
  char incoming[64];
  char* bytes = (char*)config;
  int total = 0;
  while (total < (int)sizeof *config) {
    int want = (int)sizeof *config - total;
    int n = (int)read(fd, incoming, (unsigned)(want < (int)sizeof incoming ? want : (int)sizeof incoming));
    if (n <= 0) break;
    memcpy(bytes + total, incoming, (size_t)n);
    total += n;
  }
  close(fd);
}

void book_entry_for(int order, const ContactRecord* record, int32_t position, IndexEntry* entry) {
  char key[CONTACT_KEY_MAX + 1];
  if (order == BOOK_BY_NAME)
    contact_name_key(record, key);
  else
    contact_company_key(record, key);
  index_make_entry(entry, key, position);
}

// ---- Changes ----------------------------------------------------------------

enum ChangeKind { CHANGE_ADD, CHANGE_REPLACE, CHANGE_REMOVE, CHANGE_CONFIG };

static jmp_buf change_escape;
static bool change_unsound;
static ChangeKind change_kind;
static const void* change_record;
static int32_t change_position;
static int config_file = -1;
// The contact as it stands in the file before a replace or a remove (on
// the stack of book_replace or book_remove).
static ContactRecord* old_record;

[[noreturn]] static void leave_change(int) { longjmp(change_escape, 1); }

[[noreturn]] static void leave_unsound() {
  change_unsound = true;
  leave_change(0);
}

static void write_at(int fd, int32_t position, const void* bytes, uint16_t count) {
  if (lseek(fd, position, SEEK_SET) != position || !journal_before_write((int16_t)fd, (int16_t)count) ||
      write(fd, bytes, count) != (int)count)
    leave_change(0);
}

static void insert_entry(int order, const ContactRecord* record, int32_t position) {
  IndexEntry entry;
  book_entry_for(order, record, position, &entry);
  if (index_insert(&entry, &book_index[order]) != INDEX_OK) leave_change(0);
}

static void remove_entry(int order, IndexEntry* entry) {
  int result = index_delete(entry, &book_index[order]);
  if (result == INDEX_NOT_FOUND) leave_unsound();
  if (result != INDEX_OK) leave_change(0);
}

static void change_steps() {
  const ContactRecord* record = (const ContactRecord*)change_record;
  switch (change_kind) {
    case CHANGE_ADD:
      write_at(data_file, change_position, record, sizeof *record);
      for (int order = 0; order < 2; ++order) insert_entry(order, record, change_position);
      break;
    case CHANGE_REPLACE:
      write_at(data_file, change_position, record, sizeof *record);
      for (int order = 0; order < 2; ++order) {
        IndexEntry before, after;
        book_entry_for(order, old_record, change_position, &before);
        book_entry_for(order, record, change_position, &after);
        if (strcmp(before.key, after.key) == 0) continue;
        remove_entry(order, &before);
        insert_entry(order, record, change_position);
      }
      break;
    case CHANGE_REMOVE: {
      // The entries first: the record they are keyed from is about to go.
      IndexEntry entries[2];
      for (int order = 0; order < 2; ++order) book_entry_for(order, old_record, change_position, &entries[order]);
      memset(old_record, 0, sizeof *old_record);
      write_at(data_file, change_position, old_record, sizeof *old_record);
      for (int order = 0; order < 2; ++order) remove_entry(order, &entries[order]);
      break;
    }
    case CHANGE_CONFIG:
      write_at(config_file, 0, change_record, sizeof(ConfigRecord));
      break;
  }
  for (int order = 0; order < 2; ++order) index_flush(&book_index[order]);
}

static void reopen_indexes() {
  for (int order = 0; order < 2; ++order) {
    index_abandon(&book_index[order]);
    const char* name = with_extension(index_extensions[order]);
    if (book_read_only)
      index_open_read(name, &book_index[order], 1);
    else
      index_open(name, &book_index[order], 1);
  }
}

static int run_change() {
  int16_t fds[4] = {(int16_t)data_file, book_index[0].fd, book_index[1].fd, (int16_t)config_file};
  if (!journal_begin(fds, config_file >= 0 ? 4 : 3)) return BOOK_UNCHANGED;
  void (*saved_exit)(int) = index_fatal_exit;
  void (*saved_report)(void) = index_before_report;
  index_fatal_exit = leave_change;
  index_before_report = 0;
  change_unsound = false;
  // A failed write makes the index library write its report over the
  // screen; the screen as it was comes back with the undo.
  screen_keep(KEEP_DURING_CHANGE);
  if (setjmp(change_escape) == 0) {
    change_steps();
    journal_end();
    index_fatal_exit = saved_exit;
    index_before_report = saved_report;
    return BOOK_CHANGED;
  }
  bool restored = journal_undo();
  index_fatal_exit = saved_exit;
  index_before_report = saved_report;
  screen_put_back(KEEP_DURING_CHANGE);
  // The library's nodes in memory are the changed ones; the files are the
  // old ones again.
  reopen_indexes();
  if (!restored) return BOOK_DAMAGED;
  return change_unsound ? BOOK_UNSOUND : BOOK_UNCHANGED;
}

int book_add(const ContactRecord* record, int32_t* position) {
  int32_t length = (int32_t)lseek(data_file, 0, SEEK_END);
  if (length < 0) return BOOK_UNCHANGED;
  // Records sit at multiples of 536: a file cut short would put the new one
  // out of step.
  if (length % (int32_t)sizeof(ContactRecord) != 0) return BOOK_UNSOUND;
  change_kind = CHANGE_ADD;
  change_record = record;
  change_position = length;
  *position = length;
  return run_change();
}

int book_replace(int32_t position, const ContactRecord* record) {
  ContactRecord before;
  old_record = &before;
  if (!book_read_contact(position, old_record)) return BOOK_UNSOUND;
  if (memcmp(old_record, record, sizeof before) == 0) return BOOK_CHANGED;
  change_kind = CHANGE_REPLACE;
  change_record = record;
  change_position = position;
  return run_change();
}

int book_remove(int32_t position) {
  ContactRecord before;
  old_record = &before;
  if (!book_read_contact(position, old_record)) return BOOK_UNSOUND;
  change_kind = CHANGE_REMOVE;
  change_record = 0;
  change_position = position;
  return run_change();
}

int book_save_config(const ConfigRecord* config) {
  config_file = open(with_extension("CFG"), O_RDWR | O_CREAT | O_BINARY, S_IREAD | S_IWRITE);
  if (config_file < 0) return BOOK_UNCHANGED;
  change_kind = CHANGE_CONFIG;
  change_record = config;
  int result = run_change();
  if (close(config_file) != 0 && result == BOOK_CHANGED) result = BOOK_DAMAGED;
  config_file = -1;
  return result;
}
