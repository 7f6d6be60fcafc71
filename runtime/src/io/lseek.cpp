#include <errno.h>
#include <unistd.h>

#include "runtime/src/internal.h"
#include "runtime/src/io/dos_file.h"

extern "C" off_t lseek(int fd, off_t offset, int whence) {
  if (whence < SEEK_SET || whence > SEEK_END) {
    errno = EINVAL;
    return -1;
  }
  long r = qvn_dos_seek(fd, offset, (uint8_t)whence);
  if (r < 0) return -1;
  qvn_set_handle_mode(fd, qvn_handle_mode(fd) & ~(unsigned)QVN_HANDLE_EOF);
  return r;
}
