/* General utilities of the DOS runtime (a subset of standard C). */
#ifndef QVN_RT_STDLIB_H
#define QVN_RT_STDLIB_H

#include <stddef.h>

#define EXIT_SUCCESS 0
#define EXIT_FAILURE 1

#ifdef __cplusplus
extern "C" {
#endif

/* The heap lies between the end of the program's data and its stack; its
   size is fixed at link time (add_dos_program HEAP). malloc gives NULL (and
   errno ENOMEM) when no free block is large enough. Blocks are 2-aligned. */
void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void free(void* block);

/* Runs the atexit handlers (last registered first), then ends the program
   with INT 21h function 4Ch and the low byte of status. */
[[noreturn]] void exit(int status);
/* Ends the program at once with function 4Ch; no handlers run. */
[[noreturn]] void _exit(int status);
/* Up to 32 handlers; gives -1 when the table is full. */
int atexit(void (*handler)(void));

int atoi(const char* s);
long atol(const char* s);
/* base 0 (prefix 0x or 0 picks 16 or 8) or 2 to 36; saturates at LONG_MIN
   and LONG_MAX with errno ERANGE. */
long strtol(const char* s, char** end, int base);
int abs(int n);
long labs(long n);

/* The value of a variable of the program's DOS environment (PSP:2Ch), or
   NULL. The name is compared exactly (DOS stores names in upper case). The
   environment is copied into the heap at the first call, so the text stays
   valid for the whole run; NULL also when that copy cannot be made. */
char* getenv(const char* name);

#ifdef __cplusplus
}
#endif

#endif
