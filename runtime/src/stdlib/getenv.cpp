// The DOS environment (PSP:2Ch): "NAME=value" strings ending with an empty
// one, then (DOS 3+) a word count and the program's full path. The block can
// be as large as 32 KiB, more than the heap holds, so it is read where it
// lies; only the values asked for are copied, once each, and getenv's
// results stay valid. A name not found is remembered too: every answer is
// then kept in the program's memory, so a program that asks before DOS frees
// its environment block (a dialer whose pop-ups run after it has ended, from
// a snapshot of its memory) gets the same answers later.
#include <dos.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/src/internal.h"

namespace {

enum {
  // DOS keeps an environment below 32 KiB.
  ENVIRONMENT_LIMIT = 0x8000
};

// An answer given, with the name it was asked by.
struct FoundValue {
  FoundValue* next;
  char* value;   // 0: not set
  char name[1];  // then the value
};

FoundValue* found_values;
const char* program_path;
bool path_looked_up;

uint16_t environment_segment() { return peekw(psp_segment(), 0x2C); }

// The length of the string at segment:at, found by the string scan (one
// step a byte, and small).
uint16_t far_length(uint16_t segment, uint16_t at) {
  uint32_t di = at, cx = (uint32_t)(ENVIRONMENT_LIMIT - at);
  uint8_t found;
  __asm__ volatile(
      "pushw %%es\n\t"
      "movw %w[segment], %%es\n\t"
      "xorb %%al, %%al\n\t"
      "cld\n\t"
      "repne scasb\n\t"
      "setz %[found]\n\t"
      "popw %%es"
      : "+D"(di), "+c"(cx), [found] "=q"(found)
      : [segment] "r"(segment)
      : "eax", "cc", "memory");
  return (uint16_t)(di - at - found);
}

bool starts_with(uint16_t segment, uint16_t at, const char* name, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (peekb(segment, (uint16_t)(at + i)) != (uint8_t)name[i]) return false;
  return true;
}

// Offset of the empty string that ends the strings; 0 for an empty block.
uint16_t strings_end(uint16_t segment) {
  uint16_t at = 0;
  while (at < ENVIRONMENT_LIMIT && peekb(segment, at)) at = (uint16_t)(at + far_length(segment, at) + 1);
  return at;
}

char* near_copy(uint16_t segment, uint16_t at, uint16_t length, char* to) {
  far_copy(data_segment(), (uint16_t)(uintptr_t)to, segment, at, length);
  to[length] = '\0';
  return to;
}

}  // namespace

extern "C" const char* qvn_program_path(void) {
  if (path_looked_up) return program_path;
  path_looked_up = true;
  uint16_t segment = environment_segment();
  if (!segment || (dos_version() >> 8) < 3) return 0;
  uint16_t end = strings_end(segment);
  if (end >= ENVIRONMENT_LIMIT - 3) return 0;
  uint16_t count_at = (uint16_t)(end + 1);
  if (peekw(segment, count_at) < 1) return 0;
  uint16_t path_at = (uint16_t)(count_at + 2);
  uint16_t length = far_length(segment, path_at);
  char* path = (char*)malloc((size_t)length + 1);
  if (path) program_path = near_copy(segment, path_at, length, path);
  return program_path;
}

extern "C" char* getenv(const char* name) {
  size_t n = strlen(name);
  for (FoundValue* f = found_values; f; f = f->next)
    if (strcmp(f->name, name) == 0) return f->value;

  uint16_t segment = environment_segment();
  if (n == 0) return 0;
  uint16_t at = 0;
  uint16_t value_length = 0;
  bool found = false;
  while (segment && at < ENVIRONMENT_LIMIT && peekb(segment, at)) {
    uint16_t length = far_length(segment, at);
    if (length > n && starts_with(segment, at, name, n) && peekb(segment, (uint16_t)(at + n)) == '=') {
      value_length = (uint16_t)(length - n - 1);
      found = true;
      break;
    }
    at = (uint16_t)(at + length + 1);
  }
  FoundValue* f = (FoundValue*)malloc(sizeof(FoundValue) + n + 1 + value_length);
  if (!f) return 0;
  memcpy(f->name, name, n + 1);
  f->value = found ? near_copy(segment, (uint16_t)(at + n + 1), value_length, f->name + n + 1) : 0;
  f->next = found_values;
  found_values = f;
  return f->value;
}
