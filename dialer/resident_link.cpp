#include "dialer/resident_link.h"

#include <dos.h>

#include "shared/multiplex.h"

static uint16_t multiplex_call(uint16_t function) {
  union REGS r = {};
  r.x.ax = function;
  int86(MULTIPLEX_INTERRUPT, &r, &r);
  return r.x.ax;
}

bool loader_present() { return (multiplex_call(MPX_INSTALL_CHECK) & 0xFF) == MPX_INSTALLED; }

void request_unload() {
  if (loader_present()) multiplex_call(MPX_UNLOAD_REQUEST);
}
