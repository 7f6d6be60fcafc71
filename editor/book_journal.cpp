#include "editor/book_journal.h"

#include <dos.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "btree/file_io.h"

// Bytes copied through the stack at a time; the deepest path of a change
// (a failed write's report inside the index library) runs above it.
enum { COPY_CHUNK = 128 };

struct JournalFile {
  int16_t fd;
  int32_t length;  // at the start of the change
};

// Bytes of fd from position on, count of them, kept at pool_offset.
struct JournalImage {
  int16_t fd;
  int32_t position;
  uint16_t count;
  uint16_t pool_offset;
};

static uint16_t pool_segment;
static JournalFile files[JOURNAL_FILES];
static int file_count;
static JournalImage images[JOURNAL_IMAGES];
static int image_count;
static uint16_t pool_used;

static bool guard(int16_t fd, int16_t count) { return journal_before_write(fd, count); }

bool journal_init() {
  pool_segment = dos_alloc(JOURNAL_POOL_BYTES / 16, 0);
  return pool_segment != 0;
}

bool journal_begin(const int16_t* fds, int count) {
  file_count = 0;
  image_count = 0;
  pool_used = 0;
  for (int i = 0; i < count && i < JOURNAL_FILES; ++i) {
    int32_t length = (int32_t)lseek(fds[i], 0, SEEK_END);
    if (length < 0) return false;
    files[file_count].fd = fds[i];
    files[file_count].length = length;
    ++file_count;
  }
  file_write_guard = guard;
  return true;
}

static const JournalFile* file_of(int16_t fd) {
  for (int i = 0; i < file_count; ++i)
    if (files[i].fd == fd) return &files[i];
  return 0;
}

// Copies count bytes between the file's current position and the pool, in
// chunks through the stack (the pool is far memory).
static bool copy_out(int16_t fd, uint16_t pool_offset, uint16_t count) {
  uint8_t chunk[COPY_CHUNK];
  uint16_t done = 0;
  while (done < count) {
    uint16_t n = count - done < COPY_CHUNK ? count - done : COPY_CHUNK;
    if (read(fd, chunk, n) != (int)n) return false;
    far_copy(pool_segment, (uint16_t)(pool_offset + done), data_segment(), (uint16_t)(uintptr_t)chunk, n);
    done = (uint16_t)(done + n);
  }
  return true;
}

// Puts kept bytes back at position, chunk by chunk, writing only a chunk
// that differs: a write that failed left its place as it was, and on a full
// disk the undo must not need room of its own.
static bool copy_in(int16_t fd, int32_t position, uint16_t pool_offset, uint16_t count) {
  uint8_t kept[COPY_CHUNK], now[COPY_CHUNK];
  uint16_t done = 0;
  while (done < count) {
    uint16_t n = count - done < COPY_CHUNK ? count - done : COPY_CHUNK;
    int32_t at = position + done;
    far_copy(data_segment(), (uint16_t)(uintptr_t)kept, pool_segment, (uint16_t)(pool_offset + done), n);
    if (lseek(fd, at, SEEK_SET) != at) return false;
    if (read(fd, now, n) != (int)n || memcmp(now, kept, n) != 0) {
      if (lseek(fd, at, SEEK_SET) != at || write(fd, kept, n) != (int)n) return false;
    }
    done = (uint16_t)(done + n);
  }
  return true;
}

bool journal_before_write(int16_t fd, int16_t count) {
  const JournalFile* file = file_of(fd);
  if (!file || count <= 0) return true;
  int32_t position = (int32_t)lseek(fd, 0, SEEK_CUR);
  if (position < 0) return false;
  // Bytes past the first length go when the file is cut back.
  if (position >= file->length) return true;
  int32_t end = position + count;
  if (end > file->length) end = file->length;
  uint16_t kept = (uint16_t)(end - position);
  // The first image of a place is the one the undo needs; the library
  // writes a node at the same position with the same size every time.
  for (int i = 0; i < image_count; ++i)
    if (images[i].fd == fd && images[i].position == position && images[i].count >= kept) return true;
  if (image_count == JOURNAL_IMAGES || (uint32_t)pool_used + kept > JOURNAL_POOL_BYTES) {
    errno = ENOMEM;
    return false;
  }
  bool ok = copy_out(fd, pool_used, kept);
  if (lseek(fd, position, SEEK_SET) != position) ok = false;
  if (!ok) return false;
  JournalImage* image = &images[image_count++];
  image->fd = fd;
  image->position = position;
  image->count = kept;
  image->pool_offset = pool_used;
  pool_used = (uint16_t)(pool_used + kept);
  return true;
}

void journal_end() {
  file_write_guard = 0;
  file_count = 0;
  image_count = 0;
  pool_used = 0;
}

bool journal_undo() {
  file_write_guard = 0;
  bool ok = true;
  // Latest first, so that where two images overlap the older one wins.
  for (int i = image_count - 1; i >= 0; --i) {
    const JournalImage* image = &images[i];
    if (!copy_in(image->fd, image->position, image->pool_offset, image->count)) ok = false;
  }
  for (int i = 0; i < file_count; ++i) {
    int32_t length = (int32_t)lseek(files[i].fd, 0, SEEK_END);
    if (length != files[i].length && ftruncate(files[i].fd, files[i].length) != 0) ok = false;
  }
  journal_end();
  return ok;
}
