// write(): text mode puts LF out as CR LF; append mode writes at the end.
#include <errno.h>
#include <unistd.h>

#include "runtime/src/internal.h"
#include "runtime/src/io/dos_file.h"

namespace {

// One DOS write of everything; a short count is a full disk.
int write_raw(int fd, const char* text, size_t length) {
  int n = qvn_dos_write(fd, text, (uint16_t)length);
  if (n >= 0 && (size_t)n < length) errno = ENOSPC;
  return n;
}

// Gives the number of source bytes written.
int write_text(int fd, const char* text, size_t length) {
  char block[130];
  size_t done = 0;
  while (done < length) {
    size_t used = 0, taken = done;
    while (taken < length && used < 128) {
      char c = text[taken++];
      if (c == '\n') block[used++] = '\r';
      block[used++] = c;
    }
    int n = qvn_dos_write(fd, block, (uint16_t)used);
    if (n < 0) return done ? (int)done : -1;
    if ((size_t)n < used) {
      // Count the source bytes that made it out whole.
      size_t out = 0;
      while (done < taken && out < (size_t)n) {
        out += text[done] == '\n' ? 2 : 1;
        if (out <= (size_t)n) ++done;
      }
      errno = ENOSPC;
      return (int)done;
    }
    done = taken;
  }
  return (int)done;
}

}  // namespace

extern "C" int qvn_write_all(int fd, const char* text, size_t length) {
  unsigned mode = qvn_handle_mode(fd);
  if ((mode & QVN_HANDLE_APPEND) && qvn_dos_seek(fd, 0, 2) < 0) return -1;
  if (mode & QVN_HANDLE_TEXT) return write_text(fd, text, length);
  return write_raw(fd, text, length);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  // DOS cuts the file at the current position on a write of no bytes; here,
  // as callers expect of write, nothing happens.
  if (count == 0) return 0;
  if (count > 0xFFF0u) count = 0xFFF0u;
  return qvn_write_all(fd, (const char*)buffer, count);
}
