// dos_read_at(): the seek and the read of a record in one call, for readers
// that fetch fixed records (index nodes, contacts) at known positions, where
// a browse key reads two or three.
#include <dos.h>
#include <errno.h>

#include "runtime/src/internal.h"

extern "C" int dos_read_at(int fd, long offset, void* buffer, unsigned count) {
  // DOS takes CX:DX as unsigned: a negative offset would land far out.
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  // Function 4200h keeps BX, and a failed call leaves the carry set for
  // the read to be skipped.
  uint16_t ax;
  uint16_t high = (uint16_t)((unsigned long)offset >> 16), low = (uint16_t)offset;
  uint8_t failed;
  __asm__ volatile(
      "movw $0x4200, %%ax\n\t"
      "int $0x21\n\t"
      "jc 1f\n\t"
      "movb $0x3F, %%ah\n\t"
      "movw %[count], %%cx\n\t"
      "movw %[buffer], %%dx\n\t"
      "int $0x21\n"
      "1:\n\t"
      "setc %[failed]"
      : "=&a"(ax), [failed] "=qm"(failed), "+c"(high), "+d"(low)
      : "b"((uint16_t)fd), [count] "g"((uint16_t)count), [buffer] "g"((uint16_t)(uintptr_t)buffer)
      : "cc", "memory");
  return failed ? qvn_dos_fail(ax) : ax;
}
