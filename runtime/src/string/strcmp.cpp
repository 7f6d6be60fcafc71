#include <string.h>

extern "C" int strcmp(const char* a, const char* b) {
  const unsigned char* p = (const unsigned char*)a;
  const unsigned char* q = (const unsigned char*)b;
  while (*p && *p == *q) ++p, ++q;
  return *p == *q ? 0 : (*p < *q ? -1 : 1);
}

extern "C" int strncmp(const char* a, const char* b, size_t n) {
  const unsigned char* p = (const unsigned char*)a;
  const unsigned char* q = (const unsigned char*)b;
  for (; n; --n, ++p, ++q) {
    if (*p != *q) return *p < *q ? -1 : 1;
    if (!*p) break;
  }
  return 0;
}
