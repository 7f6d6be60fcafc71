#include <string.h>

// One REPNE SCASB: a string instruction counts once per repetition. ES is
// the data segment, as everywhere in the tiny model.
extern "C" void* memchr(const void* s, int c, size_t n) {
  if (n == 0) return 0;
  const unsigned char* p = (const unsigned char*)s;
  unsigned char found;
  __asm__ volatile("repne scasb\n\tsete %[found]"
                   : "+D"(p), "+c"(n), [found] "=qm"(found)
                   : "a"(c)
                   : "cc", "memory");
  return found ? (void*)(p - 1) : 0;
}
