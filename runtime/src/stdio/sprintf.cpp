// The printf family into memory.
#include <stdio.h>
#include <string.h>

#include "runtime/src/internal.h"

namespace {

struct Bounded {
  char* at;
  size_t room;  // bytes that may still be written, the NUL excluded
};

void put_bounded(void* context, const char* text, size_t length) {
  Bounded& b = *(Bounded*)context;
  size_t k = length < b.room ? length : b.room;
  memcpy(b.at, text, k);
  b.at += k;
  b.room -= k;
}

}  // namespace

extern "C" int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  Bounded b = {buffer, size ? size - 1 : 0};
  int n = qvn_format(put_bounded, &b, format, args);
  if (size) *b.at = 0;
  return n;
}

extern "C" int vsprintf(char* buffer, const char* format, va_list args) {
  return vsnprintf(buffer, 0xFFFFu, format, args);
}

extern "C" int snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

extern "C" int sprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, 0xFFFFu, format, args);
  va_end(args);
  return n;
}
