// printf and vprintf: formatted into a small buffer, written to handle 1.
#include <stdio.h>
#include <string.h>

#include "runtime/src/internal.h"

namespace {

struct Buffered {
  char text[128];
  size_t used;
};

void flush(Buffered& b) {
  if (b.used) qvn_write_all(1, b.text, b.used);
  b.used = 0;
}

void put_buffered(void* context, const char* text, size_t length) {
  Buffered& b = *(Buffered*)context;
  while (length) {
    size_t room = sizeof b.text - b.used;
    size_t k = length < room ? length : room;
    memcpy(b.text + b.used, text, k);
    b.used += k;
    text += k;
    length -= k;
    if (b.used == sizeof b.text) flush(b);
  }
}

}  // namespace

extern "C" int vprintf(const char* format, va_list args) {
  Buffered b;
  b.used = 0;
  int n = qvn_format(put_buffered, &b, format, args);
  flush(b);
  return n;
}

extern "C" int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vprintf(format, args);
  va_end(args);
  return n;
}
