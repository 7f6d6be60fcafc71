#include <dos.h>
#include <string.h>

extern "C" QVN_RESIDENT void* memcpy(void* dest, const void* src, size_t n) {
  void* d = dest;
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
  return dest;
}
