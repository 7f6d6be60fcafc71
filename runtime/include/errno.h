/* Error numbers of the DOS runtime. The runtime's file and memory functions
   set errno from the DOS error code of a failed call (see dos_error in dos.h
   for the code itself):
     DOS 1 EINVAL, 2 and 3 ENOENT, 4 EMFILE, 5 EACCES, 6 EBADF, 7 and 8 ENOMEM,
     9 EINVAL, 10 E2BIG, 11 ENOEXEC, 12 and 13 EINVAL, 15 ENODEV, 16 EBUSY,
     17 EXDEV, 18 ENOENT, 19 EROFS, 21 and 29-31 EIO, 32 and 33 EACCES,
     39 ENOSPC, 80 EEXIST; any other code EIO. */
#ifndef QVN_RT_ERRNO_H
#define QVN_RT_ERRNO_H

#define EPERM 1
#define ENOENT 2
#define EINTR 4
#define EIO 5
#define E2BIG 7
#define ENOEXEC 8
#define EBADF 9
#define EAGAIN 11
#define ENOMEM 12
#define EACCES 13
#define EFAULT 14
#define EBUSY 16
#define EEXIST 17
#define EXDEV 18
#define ENODEV 19
#define ENOTDIR 20
#define EISDIR 21
#define EINVAL 22
#define ENFILE 23
#define EMFILE 24
#define ENOSPC 28
#define ESPIPE 29
#define EROFS 30
#define EDOM 33
#define ERANGE 34
#define ENAMETOOLONG 36
#define ENOSYS 38

#ifdef __cplusplus
extern "C" {
#endif

extern int errno;

#ifdef __cplusplus
}
#endif

#endif
