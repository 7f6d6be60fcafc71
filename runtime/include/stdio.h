/* Formatted output of the DOS runtime. There are no FILE streams: printf,
   puts and putchar write to handle 1, perror to handle 2. Both handles are
   in text mode (each "\n" goes out as CR LF), as DOS programs expect.

   Conversions: %d %i %u %x %X %c %s %p %%, with the length l (long), h and hh;
   flags '-', '0', '+' and ' '; a width and, for numbers and %s, a precision,
   each a number or '*'. */
#ifndef QVN_RT_STDIO_H
#define QVN_RT_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

#ifdef __cplusplus
extern "C" {
#endif

int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, va_list args);
/* sprintf writes without limit. snprintf and vsnprintf write at most size
   bytes including the NUL (nothing when size is 0) and give the length that
   the whole text would have, as C99 does. */
int sprintf(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int vsprintf(char* buffer, const char* format, va_list args);
int vsnprintf(char* buffer, size_t size, const char* format, va_list args);
int puts(const char* text);
int putchar(int c);
/* "prefix: text\n" on handle 2, the text being strerror(errno); without
   a prefix (NULL or "") just "text\n". */
void perror(const char* prefix);

#ifdef __cplusplus
}
#endif

#endif
