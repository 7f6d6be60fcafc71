// The program's PSP and DOS's version, current PSP, DTA and InDOS flag.
#include <dos.h>

extern "C" {

QVN_RESIDENT uint16_t psp_segment(void) {
  uint16_t cs;
  __asm__("movw %%cs, %0" : "=r"(cs));
  return cs;
}

QVN_RESIDENT uint16_t dos_version(void) {
  union REGS r;
  r.x.ax = 0x3000;
  r.x.bx = 0;
  int86(0x21, &r, &r);
  return (uint16_t)((r.h.al << 8) | r.h.ah);
}

QVN_RESIDENT uint16_t dos_get_psp(void) {
  union REGS r;
  r.h.ah = 0x51;
  int86(0x21, &r, &r);
  return r.x.bx;
}

QVN_RESIDENT void dos_set_psp(uint16_t psp) {
  union REGS r;
  r.h.ah = 0x50;
  r.x.bx = psp;
  int86(0x21, &r, &r);
}

QVN_RESIDENT struct FarPtr dos_get_dta(void) {
  union REGS r;
  struct SREGS s;
  segread(&s);
  r.h.ah = 0x2F;
  int86x(0x21, &r, &r, &s);
  return far_ptr(s.es, r.x.bx);
}

QVN_RESIDENT void dos_set_dta(struct FarPtr dta) {
  union REGS r;
  struct SREGS s;
  segread(&s);
  s.ds = dta.segment;
  r.h.ah = 0x1A;
  r.x.dx = dta.offset;
  int86x(0x21, &r, &r, &s);
}

struct FarPtr dos_indos_address(void) {
  union REGS r;
  struct SREGS s;
  segread(&s);
  r.h.ah = 0x34;
  int86x(0x21, &r, &r, &s);
  return far_ptr(s.es, r.x.bx);
}
}

QVN_RESIDENT uint8_t dos_get_break(void) {
  union REGS r;
  r.x.ax = 0x3300;
  int86(0x21, &r, &r);
  return r.h.dl;
}

QVN_RESIDENT void dos_set_break(uint8_t on) {
  union REGS r;
  r.x.ax = 0x3301;
  r.h.dl = on;
  int86(0x21, &r, &r);
}
