/* File handle operations over DOS (INT 21h 3Eh-42h). Each gives -1 and sets
   errno on failure. A write that DOS completes only in part (a full disk)
   gives the part written and sets errno to ENOSPC. A write of 0 bytes does
   nothing (DOS itself would cut the file there). */
#ifndef QVN_RT_UNISTD_H
#define QVN_RT_UNISTD_H

#include <sys/types.h>

#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

#define STDIN_FILENO 0
#define STDOUT_FILENO 1
#define STDERR_FILENO 2

#ifdef __cplusplus
extern "C" {
#endif

ssize_t read(int fd, void* buffer, size_t count);
ssize_t write(int fd, const void* buffer, size_t count);
off_t lseek(int fd, off_t offset, int whence);
int close(int fd);
int unlink(const char* path);
// Sets the file's length (longer or shorter); leaves the position there.
int ftruncate(int fd, off_t length);

#ifdef __cplusplus
}
#endif

#endif
