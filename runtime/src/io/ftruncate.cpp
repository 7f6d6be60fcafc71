// ftruncate(): DOS sets a file's length to the current position on a write
// of no bytes (function 40h with CX = 0).
#include <unistd.h>

#include "runtime/src/io/dos_file.h"

extern "C" int ftruncate(int fd, off_t length) {
  if (qvn_dos_seek(fd, length, 0) != length) return -1;
  return qvn_dos_write(fd, "", 0) < 0 ? -1 : 0;
}
