// errno, dos_error, and the mapping of DOS error codes to errno values.
#include <dos.h>
#include <errno.h>

#include "runtime/src/internal.h"

extern "C" {

int errno;
int dos_error;

int qvn_errno_for_dos(int dos_code) {
  switch (dos_code) {
    case 2:
    case 3:
    case 18:
      return ENOENT;
    case 4:
      return EMFILE;
    case 5:
    case 32:
    case 33:
      return EACCES;
    case 6:
      return EBADF;
    case 7:
    case 8:
      return ENOMEM;
    case 1:
    case 9:
    case 12:
    case 13:
      return EINVAL;
    case 10:
      return E2BIG;
    case 11:
      return ENOEXEC;
    case 15:
      return ENODEV;
    case 16:
      return EBUSY;
    case 17:
      return EXDEV;
    case 19:
      return EROFS;
    case 39:
      return ENOSPC;
    case 80:
      return EEXIST;
    default:
      return EIO;
  }
}

int qvn_dos_fail(int dos_code) {
  dos_error = dos_code;
  errno = qvn_errno_for_dos(dos_code);
  return -1;
}
}
