#include <dos.h>
#include <string.h>

extern "C" QVN_RESIDENT void* memcpy(void* dest, const void* src, size_t n) {
  // Four bytes a step, then the rest: a string instruction counts once per
  // repetition.
  void* d = dest;
  size_t words = n >> 2, rest = n & 3;
  __asm__ volatile("rep movsl\n\tmovl %3, %%ecx\n\trep movsb" : "+D"(d), "+S"(src), "+c"(words) : "r"(rest) : "memory");
  return dest;
}
