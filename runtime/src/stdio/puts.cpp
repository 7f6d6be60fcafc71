#include <stdio.h>
#include <string.h>

#include "runtime/src/internal.h"

extern "C" int puts(const char* text) {
  if (qvn_write_all(1, text, strlen(text)) < 0 || qvn_write_all(1, "\n", 1) < 0) return EOF;
  return 1;
}

extern "C" int putchar(int c) {
  char ch = (char)c;
  return qvn_write_all(1, &ch, 1) < 0 ? EOF : (unsigned char)ch;
}
