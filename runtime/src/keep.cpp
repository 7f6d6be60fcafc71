// Terminate and stay resident (31h), and the size of the resident part.
#include <dos.h>

extern "C" {

uint16_t resident_paragraphs(void) { return (uint16_t)(((uint32_t)(uintptr_t)__resident_end + 15) / 16); }

void dos_keep(uint8_t code, uint16_t paragraphs) {
  union REGS r;
  r.h.ah = 0x31;
  r.h.al = code;
  r.x.dx = paragraphs;
  int86(0x21, &r, &r);
  for (;;) {
  }
}
}
