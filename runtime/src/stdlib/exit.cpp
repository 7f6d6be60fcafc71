// Program end: atexit handlers, then INT 21h function 4Ch.
#include <dos.h>
#include <stdlib.h>

namespace {

const int max_handlers = 32;
void (*handlers[max_handlers])(void);
int handler_count;

}  // namespace

extern "C" int atexit(void (*handler)(void)) {
  if (handler_count == max_handlers) return -1;
  handlers[handler_count++] = handler;
  return 0;
}

extern "C" void _exit(int status) {
  union REGS r;
  r.h.ah = 0x4C;
  r.h.al = (uint8_t)status;
  int86(0x21, &r, &r);
  for (;;) {
  }
}

extern "C" void exit(int status) {
  // A handler may call exit again: each one runs once.
  while (handler_count > 0) handlers[--handler_count]();
  _exit(status);
}
