// The heap (malloc until full, free, reuse) and DOS memory blocks with far
// memory access.
#include <dos.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "tests/runtime/rttest.h"

namespace {

const int max_blocks = 100;
void* blocks[max_blocks];

void check_heap() {
  Check c;
  begin_check(c, "malloc until full and free");
  const unsigned size = 1000;
  int n = 0;
  while (n < max_blocks && (blocks[n] = malloc(size)) != 0) {
    memset(blocks[n], n, size);
    ++n;
  }
  EXPECT(c, n >= 8 && n < max_blocks);
  EXPECT(c, errno == ENOMEM);
  bool intact = true;
  for (int i = 0; i < n; ++i)
    for (unsigned k = 0; k < size; k += 97)
      if (((unsigned char*)blocks[i])[k] != (unsigned char)i) intact = false;
  EXPECT(c, intact);
  // Blocks lie in the program's segment, between its data and its stack.
  EXPECT(c, (char*)blocks[0] >= __bss_end && (char*)blocks[n - 1] < __heap_end);
  // Freed in an order that leaves holes first; then all of it is one block.
  for (int i = 0; i < n; i += 2) free(blocks[i]);
  void* middle = malloc(size);
  EXPECT(c, middle != 0);
  free(middle);
  for (int i = 1; i < n; i += 2) free(blocks[i]);
  void* whole = malloc((size_t)n * size);
  EXPECT(c, whole != 0);
  free(whole);
  EXPECT(c, malloc(0xFFFFu) == 0 && errno == ENOMEM);
  unsigned char* z = (unsigned char*)calloc(10, 30);
  EXPECT(c, z != 0);
  bool zero = true;
  for (int i = 0; z && i < 300; ++i) zero = zero && z[i] == 0;
  EXPECT(c, zero);
  free(z);
  free(0);
  EXPECT(c, calloc(0x4000, 0x10) == 0);
  end_check(c);
}

void check_dos_blocks() {
  Check c;
  begin_check(c, "DOS memory blocks and far memory");
  uint16_t largest = 0;
  EXPECT(c, dos_alloc(0xFFFF, &largest) == 0 && dos_error == 8 && errno == ENOMEM);
  EXPECT(c, largest > 0x1000);
  uint16_t seg = dos_alloc(16, 0);
  EXPECT(c, seg != 0);
  if (seg) {
    far_fill(seg, 0, 0xAA, 256);
    pokeb(seg, 3, 0x12);
    pokew(seg, 10, 0xBEEF);
    EXPECT(c, peekb(seg, 3) == 0x12 && peekb(seg, 4) == 0xAA && peekw(seg, 10) == 0xBEEF);
    EXPECT(c, peekb(seg, 10) == 0xEF && peekb(seg, 11) == 0xBE);
    char text[16] = "far text";
    far_copy(seg, 100, data_segment(), (uint16_t)(uintptr_t)text, 9);
    char back[16] = {0};
    far_copy(data_segment(), (uint16_t)(uintptr_t)back, seg, 100, 9);
    EXPECT_TEXT(c, back, "far text");
    // Overlapping copies within one block, both ways.
    far_copy(seg, 102, seg, 100, 9);
    far_copy(data_segment(), (uint16_t)(uintptr_t)back, seg, 100, 11);
    EXPECT_TEXT(c, back, "fafar text");
    far_copy(seg, 100, seg, 102, 9);
    far_copy(data_segment(), (uint16_t)(uintptr_t)back, seg, 100, 9);
    EXPECT_TEXT(c, back, "far text");
    EXPECT(c, dos_resize(seg, 32, 0) == 0);
    EXPECT(c, dos_resize(seg, 0xFFFF, &largest) == -1 && dos_error == 8 && largest >= 32);
    EXPECT(c, dos_free(seg) == 0);
  }
  EXPECT(c, dos_free(0x0001) == -1);
  end_check(c);
}

}  // namespace

void check_memory() {
  check_heap();
  check_dos_blocks();
}
