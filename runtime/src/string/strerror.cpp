#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace {

struct ErrorText {
  int number;
  const char* text;
};

// The texts that POSIX systems give, so that messages read the same on DOS
// and on a host build of the same code.
const ErrorText error_texts[] = {
    {0, "Success"},
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {E2BIG, "Argument list too long"},
    {ENOEXEC, "Exec format error"},
    {EBADF, "Bad file descriptor"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EFAULT, "Bad address"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ENOSPC, "No space left on device"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "Read-only file system"},
    {EDOM, "Numerical argument out of domain"},
    {ERANGE, "Numerical result out of range"},
    {ENAMETOOLONG, "File name too long"},
    {ENOSYS, "Function not implemented"},
};

char unknown_text[24];

}  // namespace

extern "C" char* strerror(int errnum) {
  for (const ErrorText& e : error_texts)
    if (e.number == errnum) return (char*)e.text;
  snprintf(unknown_text, sizeof unknown_text, "Unknown error %d", errnum);
  return unknown_text;
}
