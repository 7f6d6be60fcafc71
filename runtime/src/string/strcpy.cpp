#include <string.h>

extern "C" char* strcpy(char* dest, const char* src) {
  char* d = dest;
  while ((*d++ = *src++)) {
  }
  return dest;
}

extern "C" char* strcat(char* dest, const char* src) {
  strcpy(dest + strlen(dest), src);
  return dest;
}
