#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>

#include "runtime/src/internal.h"
#include "runtime/src/io/dos_file.h"

namespace {

const uint16_t read_only_attribute = 0x01;

// A file made by 3Ch is open for reading and writing, whatever access the
// caller asked for.
int qvn_create(const char* path, int mode) { return qvn_dos_create(path, (mode & S_IWRITE) ? 0 : read_only_attribute); }

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  int mode = S_IREAD | S_IWRITE;
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, int);
    va_end(args);
  }
  int access = flags & O_ACCMODE;
  if (access == O_ACCMODE) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
    // Probe with read access: a read-only file refuses an open for writing
    // with "access denied", which must not hide that the file exists.
    int probe = qvn_dos_open(path, O_RDONLY);
    if (probe >= 0) {
      qvn_dos_close(probe);
      errno = EEXIST;
      return -1;
    }
    if (errno != ENOENT) return -1;
    fd = qvn_create(path, mode);
    if (fd < 0) return -1;
  } else {
    fd = qvn_dos_open(path, (uint8_t)access);
    if (fd >= 0) {
      // Writing no bytes cuts the file at the current position (0 after open).
      if ((flags & O_TRUNC) && access != O_RDONLY && qvn_dos_write(fd, "", 0) < 0) {
        int saved = errno;
        qvn_dos_close(fd);
        errno = saved;
        return -1;
      }
    } else {
      if (!(flags & O_CREAT) || errno != ENOENT) return -1;
      fd = qvn_create(path, mode);
      if (fd < 0) return -1;
    }
  }
  unsigned m = 0;
  if (flags & O_TEXT) m |= QVN_HANDLE_TEXT;
  if (flags & O_APPEND) m |= QVN_HANDLE_APPEND;
  qvn_set_handle_mode(fd, m);
  return fd;
}
