// The thin layer between the index library and the operating system: the
// only place where the host build and the DOS build differ.
#ifndef QVN_BTREE_FILE_IO_H
#define QVN_BTREE_FILE_IO_H

#include <stdint.h>

// Each gives the system call's own result: a handle, a count, a position,
// or a negative value on failure (errno then tells why).
int16_t file_open_rw(const char* name);  // existing file, read and write, binary
int16_t file_open_ro(const char* name);  // existing file, read only, binary
int16_t file_create(const char* name);   // create or truncate, read and write, binary
int file_close(int16_t fd);
int32_t file_seek(int16_t fd, int32_t position);  // from the start; the new position
int32_t file_length(int16_t fd);                  // moves the file position to the end
int32_t file_read(int16_t fd, void* buffer, int16_t count);
#if QVN_INDEX_QUICK
// The dialer's build: a seek from the start and a read, in one call.
int32_t file_read_at(int16_t fd, int32_t position, void* buffer, int16_t count);
#endif
int32_t file_write(int16_t fd, const void* buffer, int16_t count);
// DOS build: when set, asked before every write the library makes, with the
// file and the byte count, while the file stands at the write's position; a
// write it refuses (false) fails as a write error. A program that must be
// able to undo a change keeps the bytes the write is about to cover.
extern bool (*file_write_guard)(int16_t fd, int16_t count);
// The system's error line for the last failed call: "prefix: text".
void file_print_error(const char* prefix);

#endif
