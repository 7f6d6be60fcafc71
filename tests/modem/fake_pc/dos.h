// A stand-in for the DOS runtime's <dos.h> on the host, for the driver's unit
// tests: ports, vectors and handler entries reach a fake PC (fake_pc.h)
// instead of the hardware. Only what the modem code calls is here.
#pragma once

#include <stdint.h>

struct FarPtr {
  uint16_t offset;
  uint16_t segment;
};
inline FarPtr far_ptr(uint16_t segment, uint16_t offset) { return FarPtr{offset, segment}; }
inline int far_equal(FarPtr a, FarPtr b) { return a.offset == b.offset && a.segment == b.segment; }

struct InterruptFrame {
  uint16_t ax;
};

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
FarPtr getvect(uint8_t n);
void setvect(uint8_t n, FarPtr handler);
FarPtr far_of(void (*function)());
void call_interrupt(FarPtr vector);

union REGS {
  struct {
    uint16_t ax, bx, cx, dx, si, di, cflag, flags;
  } x;
  struct {
    uint8_t al, ah, bl, bh, cl, ch, dl, dh;
  } h;
};
int int86(int n, const union REGS* in, union REGS* out);

#define DOS_INTERRUPT_HANDLER(entry, function, stack_bytes) \
  extern "C" void entry() {                                 \
    InterruptFrame frame{};                                 \
    function(&frame);                                       \
  }
