#include <dos.h>
#include <unistd.h>

#include "runtime/src/internal.h"
#include "runtime/src/io/dos_file.h"

extern "C" int close(int fd) {
  if (qvn_dos_close(fd) < 0) return -1;
  qvn_set_handle_mode(fd, 0);
  return 0;
}

extern "C" int unlink(const char* path) {
  union REGS r;
  r.h.ah = 0x41;
  r.x.dx = (uint16_t)(uintptr_t)path;
  int86(0x21, &r, &r);
  return r.x.cflag ? qvn_dos_fail(r.x.ax) : 0;
}
