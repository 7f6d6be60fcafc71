// The raw DOS handle calls behind open, read, write, lseek and close. Each
// gives the DOS result, or -1 with dos_error and errno set.
#ifndef QVN_RT_DOS_FILE_H
#define QVN_RT_DOS_FILE_H

#include <stddef.h>
#include <stdint.h>

extern "C" {
int qvn_dos_open(const char* path, uint8_t access);
int qvn_dos_create(const char* path, uint16_t attributes);
int qvn_dos_read(int fd, void* buffer, uint16_t count);
int qvn_dos_write(int fd, const void* buffer, uint16_t count);
long qvn_dos_seek(int fd, long offset, uint8_t whence);
int qvn_dos_close(int fd);
}

#endif
