// Interrupt vectors through DOS (35h, 25h) and from the table itself.
#include <dos.h>

extern "C" {

QVN_RESIDENT struct FarPtr ivt_vector(uint8_t n) {
  return far_ptr(peekw(0, (uint16_t)(n * 4 + 2)), peekw(0, (uint16_t)(n * 4)));
}

QVN_RESIDENT struct FarPtr getvect(uint8_t n) {
  union REGS r;
  struct SREGS s;
  segread(&s);
  r.h.ah = 0x35;
  r.h.al = n;
  int86x(0x21, &r, &r, &s);
  return far_ptr(s.es, r.x.bx);
}

QVN_RESIDENT void setvect(uint8_t n, struct FarPtr handler) {
  union REGS r;
  struct SREGS s;
  segread(&s);
  s.ds = handler.segment;
  r.h.ah = 0x25;
  r.h.al = n;
  r.x.dx = handler.offset;
  int86x(0x21, &r, &r, &s);
}
}
