// What the runtime's modules share among themselves; not for programs.
#ifndef QVN_RT_INTERNAL_H
#define QVN_RT_INTERNAL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

extern "C" {

// Per-handle modes kept by the runtime (handles 0-31; others are binary).
enum {
  QVN_HANDLE_TEXT = 1,    // CR dropped on read, LF written as CR LF
  QVN_HANDLE_APPEND = 2,  // every write at the end
  QVN_HANDLE_EOF = 4,     // a text read met Ctrl-Z; cleared by lseek
};
void qvn_set_handle_mode(int fd, unsigned mode);
unsigned qvn_handle_mode(int fd);

// Records a DOS error code in dos_error and errno; gives -1.
int qvn_dos_fail(int dos_code);
int qvn_errno_for_dos(int dos_code);

// The program's full path from behind the environment (DOS 3+), or NULL.
const char* qvn_program_path(void);

// Formatting core of the printf family: each piece of output goes to put.
typedef void (*qvn_put_fn)(void* context, const char* text, size_t length);
int qvn_format(qvn_put_fn put, void* context, const char* format, va_list args);

// Writes to a handle with the runtime's text and append translation.
int qvn_write_all(int fd, const char* text, size_t length);

// The lowest stack offset in use while code of this program is outside it
// (in DOS, the BIOS or another program); handler entries nested in such a
// call run below it.
extern uint16_t qvn_stack_floor;
}

#endif
