// The DOS environment (PSP:2Ch): "NAME=value" strings ending with an empty
// one, then (DOS 3+) a word count and the program's full path. The block is
// copied into the heap once, so getenv's results stay valid.
#include <dos.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/src/internal.h"

namespace {

char* environment_copy;
const char* program_path;
bool copied;

void copy_environment() {
  copied = true;
  uint16_t segment = peekw(psp_segment(), 0x2C);
  if (!segment) return;
  // The strings end at the first empty one: a NUL at the very start, or
  // two NULs in a row.
  uint16_t strings_end = 1;
  if (peekb(segment, 0)) {
    uint16_t at = 0;
    while (at < 0x7FFE && !(peekb(segment, at) == 0 && peekb(segment, (uint16_t)(at + 1)) == 0)) ++at;
    strings_end = (uint16_t)(at + 2);
  }
  uint16_t path_at = 0, length = strings_end;
  if (peekw(segment, strings_end) >= 1 && (dos_version() >> 8) >= 3) {
    path_at = (uint16_t)(strings_end + 2);
    uint16_t p = path_at;
    while (p < 0x7FFF && peekb(segment, p)) ++p;
    length = (uint16_t)(p + 1);
  }
  environment_copy = (char*)malloc(length);
  if (!environment_copy) return;
  far_copy(data_segment(), (uint16_t)(uintptr_t)environment_copy, segment, 0, length);
  if (path_at) program_path = environment_copy + path_at;
}

}  // namespace

extern "C" const char* qvn_program_path(void) {
  if (!copied) copy_environment();
  return program_path;
}

extern "C" char* getenv(const char* name) {
  if (!copied) copy_environment();
  if (!environment_copy) return 0;
  size_t n = strlen(name);
  for (char* s = environment_copy; *s; s += strlen(s) + 1)
    if (strncmp(s, name, n) == 0 && s[n] == '=') return s + n + 1;
  return 0;
}
