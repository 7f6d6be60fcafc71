// FREEPOP.COM: pops the dialer up with no program resident above the loader,
// on a PC whose keyboard port cannot be fed (DOSBox). Loaded first after the
// loader it lies below the loader's swap base, where the dialer's image never
// goes; it gives its memory back to DOS, presses the hotkey in software with
// F10 and Y waiting for the dialer, and calls DOS's idle interrupt. Then it
// prints whether the loader is gone and its vectors with it. It allocates
// nothing after freeing its block, so it can run on in it until it ends.
#include <dos.h>
#include <string.h>
#include <unistd.h>

#include "shared/multiplex.h"
#include "shared/pc_facts.h"

static uint16_t multiplex(uint16_t ax, uint16_t bx) {
  union REGS r;
  struct SREGS s;
  segread(&s);
  r.x.ax = ax;
  r.x.bx = bx;
  int86x(INT_MULTIPLEX, &r, &r, &s);
  return r.x.ax;
}

static void push_key(uint16_t code) {
  union REGS r;
  r.h.ah = 0x05;
  r.x.cx = code;
  int86(INT_KEYBOARD_BIOS, &r, &r);
}

static void free_block(uint16_t segment) {
  union REGS r;
  struct SREGS s;
  segread(&s);
  s.es = segment;
  r.h.ah = 0x49;
  int86x(INT_DOS, &r, &r, &s);
}

static struct RegistrationRecord record;

// Kept small (no printf): the whole program must lie below the swap base.
static void say(const char* text) { write(1, text, strlen(text)); }

int main() {
  if ((multiplex(MPX_INSTALL_CHECK, 0) & 0xFF) != MPX_INSTALLED) {
    say("NO LOADER\n");
    return 1;
  }
  uint16_t loader_segment = ivt_vector(INT_MULTIPLEX).segment;
  push_key(0x4400);  // F10
  push_key(0x1559);  // Y
  record.shift_mask = HOTKEY_SHIFT_MASK;
  record.scan_code = 0;
  multiplex(MPX_REGISTER, (uint16_t)(uintptr_t)&record);
  uint8_t flags = peekb(BDA_SEGMENT, BDA_SHIFT_FLAGS);
  pokeb(BDA_SEGMENT, BDA_SHIFT_FLAGS, (uint8_t)((flags & 0xF0) | HOTKEY_SHIFT_MASK));
  __asm__ volatile("int $0x09");
  pokeb(BDA_SEGMENT, BDA_SHIFT_FLAGS, flags);
  record.scan_code = HOTKEY_SCAN_CODE;
  multiplex(MPX_REGISTER, (uint16_t)(uintptr_t)&record);

  free_block(peekw(psp_segment(), 0x2C));
  free_block(psp_segment());
  __asm__ volatile("int $0x28");

  bool gone = (multiplex(MPX_INSTALL_CHECK, 0) & 0xFF) != MPX_INSTALLED;
  const uint8_t hooked[] = {INT_TIMER, INT_DOS_IDLE, INT_KEYBOARD, 0x13, INT_VIDEO, INT_MULTIPLEX};
  for (uint8_t v : hooked)
    if (ivt_vector(v).segment == loader_segment) gone = false, say("A VECTOR IS STILL HOOKED\n");
  say(gone ? "UNLOADED\n" : "STILL RESIDENT\n");
  return 0;
}
