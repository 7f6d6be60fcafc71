// Port input and output, and the interrupt flag.
#include <dos.h>

extern "C" {

QVN_RESIDENT uint8_t inportb(uint16_t port) {
  uint8_t v;
  __asm__ volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

QVN_RESIDENT uint16_t inportw(uint16_t port) {
  uint16_t v;
  __asm__ volatile("inw %w1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

QVN_RESIDENT void outportb(uint16_t port, uint8_t value) {
  __asm__ volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

QVN_RESIDENT void outportw(uint16_t port, uint16_t value) {
  __asm__ volatile("outw %0, %w1" : : "a"(value), "Nd"(port));
}

QVN_RESIDENT void enable(void) { __asm__ volatile("sti" ::: "memory"); }

QVN_RESIDENT void disable(void) { __asm__ volatile("cli" ::: "memory"); }

QVN_RESIDENT uint16_t interrupts_save(void) {
  uint16_t f;
  __asm__ volatile("pushfw\n\tpopw %0\n\tcli" : "=r"(f) : : "memory");
  return f;
}

QVN_RESIDENT void interrupts_restore(uint16_t saved_flags) {
  if (saved_flags & FLAG_INTERRUPT)
    __asm__ volatile("sti" ::: "memory");
  else
    __asm__ volatile("cli" ::: "memory");
}
}
