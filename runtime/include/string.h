/* String and memory functions of the DOS runtime (a subset of standard C). */
#ifndef QVN_RT_STRING_H
#define QVN_RT_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memcpy(void* dest, const void* src, size_t n);
void* memmove(void* dest, const void* src, size_t n);
void* memset(void* dest, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* memchr(const void* s, int c, size_t n);

size_t strlen(const char* s);
char* strcpy(char* dest, const char* src);
char* strncpy(char* dest, const char* src, size_t n);
char* strcat(char* dest, const char* src);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);

/* The text for an errno value ("No such file or directory"); for an unknown
   value "Unknown error N" in a static buffer that the next such call reuses. */
char* strerror(int errnum);

#ifdef __cplusplus
}
#endif

#endif
