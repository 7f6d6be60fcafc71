// The heap: a first-fit list of blocks between __heap_start and __heap_end.
// Each block starts with a 2-byte header: its whole size in bytes (even),
// with bit 0 set when it is in use. The headers tile the heap exactly, so
// free merges a block with the free blocks that follow it, and malloc with
// the ones that follow the block it looks at.
#include <dos.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" char __heap_start[];

namespace {

const uint16_t in_use = 1;
bool heap_ready;

uint16_t* header_at(uint16_t offset) { return (uint16_t*)(uintptr_t)offset; }
uint16_t heap_begin() { return (uint16_t)(((uintptr_t)__heap_start + 1) & ~1u); }
uint16_t heap_finish() { return (uint16_t)((uintptr_t)__heap_end & ~1u); }

void init_heap() {
  uint16_t begin = heap_begin();
  *header_at(begin) = (uint16_t)(heap_finish() - begin);
  heap_ready = true;
}

// Joins the free blocks that follow the free block at offset into it.
void absorb_following(uint16_t offset) {
  uint16_t end = heap_finish();
  uint16_t* h = header_at(offset);
  for (;;) {
    uint16_t next = (uint16_t)(offset + *h);
    if (next >= end || (*header_at(next) & in_use)) return;
    *h = (uint16_t)(*h + *header_at(next));
  }
}

}  // namespace

extern "C" void* malloc(size_t size) {
  if (!heap_ready) init_heap();
  if (size == 0) size = 1;
  if (size > 0xFFF0u) {
    errno = ENOMEM;
    return 0;
  }
  uint16_t need = (uint16_t)((size + 2 + 1) & ~1u);
  uint16_t end = heap_finish();
  for (uint16_t at = heap_begin(); at < end; at = (uint16_t)(at + (*header_at(at) & ~in_use))) {
    uint16_t* h = header_at(at);
    if (*h & in_use) continue;
    absorb_following(at);
    if (*h < need) continue;
    if (*h - need >= 4) {
      *header_at((uint16_t)(at + need)) = (uint16_t)(*h - need);
      *h = need;
    }
    *h |= in_use;
    return h + 1;
  }
  errno = ENOMEM;
  return 0;
}

extern "C" void free(void* block) {
  if (!block) return;
  uint16_t* h = (uint16_t*)block - 1;
  *h &= (uint16_t)~in_use;
  absorb_following((uint16_t)(uintptr_t)h);
}

extern "C" void* calloc(size_t count, size_t size) {
  if (size && count > 0xFFF0u / size) {
    errno = ENOMEM;
    return 0;
  }
  void* p = malloc(count * size);
  if (p) memset(p, 0, count * size);
  return p;
}
