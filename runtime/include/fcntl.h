/* open() over DOS file handles.
   O_BINARY is the default. O_TEXT: read drops every carriage-return byte and
   ends at a Ctrl-Z byte (later reads give 0 until a seek); write puts each
   line feed out as CR LF. O_APPEND: every write goes to the end of the file.
   O_CREAT creates a missing file (read-only unless mode has S_IWRITE);
   O_EXCL with it fails with EEXIST when the file exists; O_TRUNC empties an
   existing file. Result: the handle, or -1 with errno set. */
#ifndef QVN_RT_FCNTL_H
#define QVN_RT_FCNTL_H

#include <sys/types.h>

#define O_RDONLY 0x0000
#define O_WRONLY 0x0001
#define O_RDWR 0x0002
#define O_ACCMODE 0x0003
#define O_CREAT 0x0100
#define O_TRUNC 0x0200
#define O_EXCL 0x0400
#define O_APPEND 0x0800
#define O_TEXT 0x4000
#define O_BINARY 0x8000

#ifdef __cplusplus
extern "C" {
#endif

int open(const char* path, int flags, ...);

#ifdef __cplusplus
}
#endif

#endif
