// File layer of the DOS build: the runtime's handle calls over INT 21h.
#include <dos.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "btree/file_io.h"

// O_BINARY matters in all three opens: in text mode the DOS runtime would translate line-end bytes
// and take 0x1A as end of file, corrupting binary nodes.
int16_t file_open_rw(const char* name) { return (int16_t)open(name, O_RDWR | O_BINARY); }

int16_t file_open_ro(const char* name) { return (int16_t)open(name, O_RDONLY | O_BINARY); }

int16_t file_create(const char* name) {
  return (int16_t)open(name, O_RDWR | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
}

int file_close(int16_t fd) { return close(fd); }

int32_t file_seek(int16_t fd, int32_t position) {
  // A negative position, such as the -1 that stands for no node, fails here with EINVAL and leaves
  // the file position unmoved.
  if (position < 0) {
    errno = EINVAL;
    return -1;
  }
  return (int32_t)lseek(fd, position, SEEK_SET);
}

int32_t file_length(int16_t fd) { return (int32_t)lseek(fd, 0, SEEK_END); }

int32_t file_read(int16_t fd, void* buffer, int16_t count) { return (int32_t)read(fd, buffer, (size_t)count); }

#if QVN_INDEX_QUICK
int32_t file_read_at(int16_t fd, int32_t position, void* buffer, int16_t count) {
  return dos_read_at(fd, position, buffer, (unsigned)count);
}
#endif

bool (*file_write_guard)(int16_t fd, int16_t count);

int32_t file_write(int16_t fd, const void* buffer, int16_t count) {
  // With no guard set, each write goes straight through; a refused one never reaches write, so
  // file and position stay unchanged.
  if (file_write_guard && !file_write_guard(fd, count)) return -1;
  // A full disk can give a count below the one asked for instead of -1, so callers must compare
  // the two.
  return (int32_t)write(fd, buffer, (size_t)count);
}

void file_print_error(const char* prefix) { perror(prefix); }
