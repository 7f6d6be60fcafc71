#include <dos.h>
#include <string.h>

extern "C" QVN_RESIDENT void* memset(void* dest, int c, size_t n) {
  void* d = dest;
  __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
  return dest;
}
