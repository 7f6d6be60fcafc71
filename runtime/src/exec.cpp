// Running a child program: EXEC, its return code, and spawn.
#include <dos.h>
#include <string.h>

#include "runtime/src/internal.h"

extern "C" {

int qvn_exec_call(const char* path, const struct ExecBlock* block);

int dos_exec(const char* path, const struct ExecBlock* block) {
  int r = qvn_exec_call(path, block);
  return r < 0 ? qvn_dos_fail(-r) : 0;
}

uint16_t dos_return_code(void) {
  union REGS r;
  r.h.ah = 0x4D;
  int86(0x21, &r, &r);
  return r.x.ax;
}

int spawn(const char* path, const char* args) {
  static char tail[128];
  size_t n = args ? strlen(args) : 0;
  if (n > 126) return qvn_dos_fail(10);
  tail[0] = (char)n;
  if (n) memcpy(tail + 1, args, n);
  tail[n + 1] = '\r';
  uint16_t psp = psp_segment();
  struct ExecBlock block;
  block.environment = 0;
  block.tail = far_of(tail);
  block.fcb1 = far_ptr(psp, 0x5C);
  block.fcb2 = far_ptr(psp, 0x6C);
  if (dos_exec(path, &block) < 0) return -1;
  return dos_return_code();
}
}
