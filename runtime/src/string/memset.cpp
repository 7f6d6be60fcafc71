#include <dos.h>
#include <string.h>

extern "C" QVN_RESIDENT void* memset(void* dest, int c, size_t n) {
  // Four bytes a step, then the rest: a string instruction counts once per
  // repetition.
  void* d = dest;
  uint32_t pattern = (uint8_t)c * 0x01010101u;
  size_t words = n >> 2, rest = n & 3;
  __asm__ volatile("rep stosl\n\tmovl %3, %%ecx\n\trep stosb"
                   : "+D"(d), "+c"(words)
                   : "a"(pattern), "r"(rest)
                   : "memory");
  return dest;
}
