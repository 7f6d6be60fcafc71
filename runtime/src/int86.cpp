// int86 and int86x: an INT emulated by a far call through the vector table,
// so that any interrupt number works without self-modifying code.
#include <dos.h>
#include <string.h>

namespace {

QVN_RESIDENT uint16_t current_flags() {
  uint16_t f;
  __asm__ volatile("pushfw\n\tpopw %0" : "=r"(f));
  return f;
}

QVN_RESIDENT void call_with(int n, const union REGS* in, union REGS* out, uint16_t ds, uint16_t es, struct SREGS* seg) {
  struct InterruptFrame f;
  memset(&f, 0, sizeof f);
  f.ax = in->x.ax;
  f.bx = in->x.bx;
  f.cx = in->x.cx;
  f.dx = in->x.dx;
  f.si = in->x.si;
  f.di = in->x.di;
  f.ds = ds;
  f.es = es;
  f.fs = ds;
  f.gs = ds;
  f.flags = current_flags();
  chain_interrupt(ivt_vector((uint8_t)n), &f);
  out->x.ax = f.ax;
  out->x.bx = f.bx;
  out->x.cx = f.cx;
  out->x.dx = f.dx;
  out->x.si = f.si;
  out->x.di = f.di;
  out->x.flags = f.flags;
  out->x.cflag = f.flags & FLAG_CARRY;
  if (seg) {
    seg->ds = f.ds;
    seg->es = f.es;
  }
}

}  // namespace

extern "C" QVN_RESIDENT int int86(int n, const union REGS* in, union REGS* out) {
  uint16_t ds = data_segment();
  call_with(n, in, out, ds, ds, 0);
  return out->x.ax;
}

extern "C" QVN_RESIDENT int int86x(int n, const union REGS* in, union REGS* out, struct SREGS* seg) {
  call_with(n, in, out, seg->ds, seg->es, seg);
  return out->x.ax;
}

extern "C" QVN_RESIDENT void segread(struct SREGS* seg) {
  uint16_t cs, ds, es, ss;
  __asm__("movw %%cs, %0\n\tmovw %%ds, %1\n\tmovw %%es, %2\n\tmovw %%ss, %3" : "=r"(cs), "=r"(ds), "=r"(es), "=r"(ss));
  seg->cs = cs;
  seg->ds = ds;
  seg->es = es;
  seg->ss = ss;
}
