// DOS memory blocks: allocate (48h), free (49h), resize (4Ah).
#include <dos.h>

#include "runtime/src/internal.h"

extern "C" {

uint16_t dos_alloc(uint16_t paragraphs, uint16_t* largest) {
  union REGS r;
  r.h.ah = 0x48;
  r.x.bx = paragraphs;
  int86(0x21, &r, &r);
  if (r.x.cflag) {
    if (largest) *largest = r.x.bx;
    qvn_dos_fail(r.x.ax);
    return 0;
  }
  return r.x.ax;
}

int dos_free(uint16_t segment) {
  union REGS r;
  struct SREGS s;
  segread(&s);
  s.es = segment;
  r.h.ah = 0x49;
  int86x(0x21, &r, &r, &s);
  return r.x.cflag ? qvn_dos_fail(r.x.ax) : 0;
}

int dos_resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest) {
  union REGS r;
  struct SREGS s;
  segread(&s);
  s.es = segment;
  r.h.ah = 0x4A;
  r.x.bx = paragraphs;
  int86x(0x21, &r, &r, &s);
  if (r.x.cflag) {
    if (largest) *largest = r.x.bx;
    return qvn_dos_fail(r.x.ax);
  }
  return 0;
}
}
