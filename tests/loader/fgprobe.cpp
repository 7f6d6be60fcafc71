// FGPROBE.COM: a foreground program for the loader's tests, run in the
// virtual PC and in DOSBox. It notes its memory, the vector table, PSP,
// DTA, Ctrl-Break state and stack, works without calling DOS while the
// dialer pops up over it, and then says whether all of it is as it was.
//
//   FGPROBE BUSY [KB] [IN13|IN10|INDOS] [ARM]
//       fills its memory and KB more (allocated from DOS) with a pattern,
//       optionally first spends four seconds inside INT 13h, INT 10h (both
//       need FGPROBE SLOW resident) or with InDOS raised; ARM presses the
//       hotkey by itself for a PC whose keyboard port cannot be fed (the
//       dialer then gets Esc). Then it polls the BIOS for a key, prints
//       "KEY xxxx" for the first one and "INTACT" or what changed; exit 0
//       when intact.
//   FGPROBE SLOW      stays resident: INT 10h and 13h with AH = FEh wait CX
//                     ticks with interrupts enabled.
//   FGPROBE REG M S   registers again with shift mask M and scan code S
//                     (hex); prints the AX the loader gave.
//   FGPROBE TAKE13    points INT 13h at an IRET of DOS's and ends.
//   FGPROBE IRET      stays resident: INT 13h, 10h and 2Fh with AH = FDh
//                     answer with the carry set in the flags of the frame
//                     and an IRET, as a BIOS or driver below the loader may.
//   FGPROBE FLAGS     calls INT 13h, 10h and 2Fh with AH = FDh and
//                     interrupts enabled and prints, for each, the carry and
//                     the interrupt flag that came back and whether a timer
//                     tick then arrives ("INT 13 CF 1 IF 1 TICK").
//   FGPROBE GONE      prints whether a loader answers the install check.
//   FGPROBE FOOT      walks DOS's memory blocks and prints the bytes of those
//                     the resident loader owns, headers included ("LOADER
//                     BYTES n"; the loader is the owner of the INT 2Fh
//                     vector's segment).
//   FGPROBE SCREEN    prints the screen's rows (for a PC without a way to
//                     capture them, where the loader writes through the BIOS).
#include <dos.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "shared/multiplex.h"
#include "shared/pc_facts.h"

enum { SLOW_FUNCTION = 0xFE, PATTERN_BYTES = 16384, BIOS_TICKS = 0x6C, INT_DISK = 0x13 };

static uint8_t pattern[PATTERN_BYTES];
static uint8_t vectors_before[1024];
static uint16_t extra_segment, extra_paragraphs;

static uint16_t ticks() { return peekw(BDA_SEGMENT, BIOS_TICKS); }

static uint8_t pattern_byte(uint32_t i) { return (uint8_t)(i * 7 + (i >> 9) + 0x5A); }

static void fill_memory() {
  for (uint32_t i = 0; i < PATTERN_BYTES; ++i) pattern[i] = pattern_byte(i);
  for (uint16_t p = 0; p < extra_paragraphs; ++p)
    for (uint16_t b = 0; b < 16; ++b) pokeb((uint16_t)(extra_segment + p), b, pattern_byte((uint32_t)p * 16 + b));
}

static bool memory_intact() {
  for (uint32_t i = 0; i < PATTERN_BYTES; ++i)
    if (pattern[i] != pattern_byte(i)) return false;
  for (uint16_t p = 0; p < extra_paragraphs; ++p)
    for (uint16_t b = 0; b < 16; ++b)
      if (peekb((uint16_t)(extra_segment + p), b) != pattern_byte((uint32_t)p * 16 + b)) return false;
  return true;
}

static uint16_t multiplex_register(uint8_t mask, uint8_t scan) {
  static struct RegistrationRecord record;
  record.shift_mask = mask;
  record.scan_code = scan;
  union REGS r;
  struct SREGS s;
  segread(&s);
  r.x.ax = MPX_REGISTER;
  r.x.bx = (uint16_t)(uintptr_t)&record;
  int86x(MULTIPLEX_INTERRUPT, &r, &r, &s);
  return r.x.ax;
}

static void push_key(uint16_t code) {
  union REGS r;
  r.h.ah = 0x05;
  r.x.cx = code;
  int86(INT_KEYBOARD_BIOS, &r, &r);
}

static bool key_waiting(uint16_t* code) {
  union REGS r;
  r.h.ah = 0x01;
  int86(INT_KEYBOARD_BIOS, &r, &r);
  *code = r.x.ax;
  return (r.x.flags & FLAG_ZERO) == 0;
}

// The hotkey as the keyboard handler would see it: any key (scan code 0)
// with Alt held, raised in software.
static void press_hotkey_by_hand() {
  push_key(0x011B);  // Esc for the dialer
  push_key(0x1071);  // q for the probe afterwards
  multiplex_register(HOTKEY_SHIFT_MASK, 0);
  uint8_t flags = peekb(BDA_SEGMENT, BDA_SHIFT_FLAGS);
  pokeb(BDA_SEGMENT, BDA_SHIFT_FLAGS, (uint8_t)((flags & 0xF0) | HOTKEY_SHIFT_MASK));
  __asm__ volatile("int $0x09");
  pokeb(BDA_SEGMENT, BDA_SHIFT_FLAGS, flags);
  multiplex_register(HOTKEY_SHIFT_MASK, HOTKEY_SCAN_CODE);
  // The dialer takes the Esc when it pops up; until then it is ours to leave.
  uint16_t code;
  while (key_waiting(&code) && code == 0x011B) {
  }
}

static void slow_call(uint8_t interrupt) {
  union REGS r;
  r.h.ah = SLOW_FUNCTION;
  r.x.cx = 72;
  int86(interrupt, &r, &r);
}

static void raised_indos() {
  struct FarPtr indos = dos_indos_address();
  pokeb(indos.segment, indos.offset, (uint8_t)(peekb(indos.segment, indos.offset) + 1));
  uint16_t start = ticks();
  while ((uint16_t)(ticks() - start) < 72) {
  }
  pokeb(indos.segment, indos.offset, (uint8_t)(peekb(indos.segment, indos.offset) - 1));
}

static int busy(int argc, char** argv) {
  bool arm = false;
  const char* before = "";
  for (int i = 2; i < argc; ++i) {
    if (!strcmp(argv[i], "ARM"))
      arm = true;
    else if (argv[i][0] == 'I')
      before = argv[i];
    else
      extra_paragraphs = (uint16_t)(atoi(argv[i]) * 64);
  }
  if (extra_paragraphs) {
    extra_segment = dos_alloc(extra_paragraphs, 0);
    if (!extra_segment) {
      printf("NO MEMORY\n");
      return 2;
    }
  }
  fill_memory();
  dos_set_break(1);
  far_copy(data_segment(), (uint16_t)(uintptr_t)vectors_before, 0, 0, sizeof vectors_before);
  uint16_t psp = dos_get_psp();
  struct FarPtr dta = dos_get_dta();
  uint16_t sp_before, sp_after;
  __asm__ volatile("movw %%sp, %0" : "=r"(sp_before));

  if (!strcmp(before, "IN13")) slow_call(INT_DISK);
  if (!strcmp(before, "IN10")) slow_call(INT_VIDEO);
  if (!strcmp(before, "INDOS")) raised_indos();
  if (arm) press_hotkey_by_hand();

  uint16_t key;
  while (!key_waiting(&key)) {
  }
  union REGS r;
  r.h.ah = 0x00;
  int86(INT_KEYBOARD_BIOS, &r, &r);
  key = r.x.ax;
  __asm__ volatile("movw %%sp, %0" : "=r"(sp_after));

  bool ok = true;
  if (!memory_intact()) ok = false, printf("MEMORY CHANGED\n");
  for (uint16_t i = 0; i < sizeof vectors_before; ++i)
    if (peekb(0, i) != vectors_before[i]) {
      printf("VECTOR %02X CHANGED\n", i / 4);
      ok = false;
      break;
    }
  if (dos_get_psp() != psp) ok = false, printf("PSP CHANGED\n");
  if (!far_equal(dos_get_dta(), dta)) ok = false, printf("DTA CHANGED\n");
  if (dos_get_break() != 1) ok = false, printf("BREAK CHANGED\n");
  if (sp_after != sp_before) ok = false, printf("STACK CHANGED\n");
  dos_set_break(0);
  printf("KEY %04X\n", key);
  printf(ok ? "INTACT\n" : "NOT INTACT\n");
  if (extra_segment) dos_free(extra_segment);
  return ok ? 0 : 1;
}

// ---- FGPROBE SLOW: a BIOS that keeps a caller inside INT 10h or 13h ----

QVN_RESIDENT_DATA static struct FarPtr previous_video, previous_disk;

QVN_RESIDENT static void slow_wait(InterruptFrame* f) {
  uint16_t start = peekw(BDA_SEGMENT, BIOS_TICKS);
  enable();
  while ((uint16_t)(peekw(BDA_SEGMENT, BIOS_TICKS) - start) < f->cx) {
  }
  disable();
}

QVN_RESIDENT static void slow_video(InterruptFrame* f) {
  if (f->ah == SLOW_FUNCTION)
    slow_wait(f);
  else
    chain_interrupt(previous_video, f);
}

QVN_RESIDENT static void slow_disk(InterruptFrame* f) {
  if (f->ah == SLOW_FUNCTION)
    slow_wait(f);
  else
    chain_interrupt(previous_disk, f);
}

QVN_RESIDENT_INTERRUPT_HANDLER(slow_video_entry, slow_video, 256);
QVN_RESIDENT_INTERRUPT_HANDLER(slow_disk_entry, slow_disk, 256);

// ---- FGPROBE IRET: handlers that end with IRET and report in the frame ----

QVN_RESIDENT_DATA struct FarPtr previous_iret_13, previous_iret_10, previous_iret_2f;
extern "C" void iret_13(void);
extern "C" void iret_10(void);
extern "C" void iret_2f(void);

#define IRET_HANDLER(name, previous)                                      \
  __asm__(".pushsection .resident.text\n.code16\n.globl " #name "\n" #name \
          ":\n"                                                           \
          "  cmpb $0xFD, %ah\n"                                           \
          "  je 1f\n"                                                     \
          "  ljmpw *%cs:" #previous "\n"                                  \
          "1: pushw %bp\n"                                                \
          "  movw %sp, %bp\n"                                             \
          "  orb $1, 6(%bp)\n"                                            \
          "  popw %bp\n"                                                  \
          "  iretw\n"                                                     \
          ".popsection\n")
IRET_HANDLER(iret_13, previous_iret_13);
IRET_HANDLER(iret_10, previous_iret_10);
IRET_HANDLER(iret_2f, previous_iret_2f);

static const uint8_t flag_vectors[] = {INT_DISK, INT_VIDEO, INT_MULTIPLEX};

// AH = FDh through the vector with interrupts enabled: the flags that came
// back, and whether a tick arrives afterwards with those flags in force.
static void report_flags(uint8_t vector) {
  uint16_t flags = 0;
  uint16_t start = ticks();
  uint32_t waited = 0;
  switch (vector) {
    case INT_DISK:
      __asm__ volatile("sti\n movb $0xFD, %%ah\n int $0x13\n pushfw\n popw %0" : "=r"(flags) : : "ax", "cc");
      break;
    case INT_VIDEO:
      __asm__ volatile("sti\n movb $0xFD, %%ah\n int $0x10\n pushfw\n popw %0" : "=r"(flags) : : "ax", "cc");
      break;
    default:
      __asm__ volatile("sti\n movb $0xFD, %%ah\n int $0x2F\n pushfw\n popw %0" : "=r"(flags) : : "ax", "cc");
      break;
  }
  // About four ticks' worth of polling when no tick comes.
  while (ticks() == start && waited < 1000000) ++waited;
  bool ticked = ticks() != start;
  enable();
  printf("INT %02X CF %u IF %u %s\n", vector, flags & FLAG_CARRY ? 1 : 0, flags & FLAG_INTERRUPT ? 1 : 0,
         ticked ? "TICK" : "NO TICK");
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = argv[1];
  if (!strcmp(mode, "BUSY")) return busy(argc, argv);
  if (!strcmp(mode, "SLOW")) {
    previous_video = getvect(INT_VIDEO);
    previous_disk = getvect(INT_DISK);
    setvect(INT_VIDEO, far_of(slow_video_entry));
    setvect(INT_DISK, far_of(slow_disk_entry));
    dos_keep(0, resident_paragraphs());
  }
  if (!strcmp(mode, "REG") && argc == 4) {
    uint16_t ax = multiplex_register((uint8_t)strtol(argv[2], 0, 16), (uint8_t)strtol(argv[3], 0, 16));
    printf("AX %04X\n", ax);
    return 0;
  }
  if (!strcmp(mode, "IRET")) {
    previous_iret_13 = getvect(INT_DISK);
    previous_iret_10 = getvect(INT_VIDEO);
    previous_iret_2f = getvect(INT_MULTIPLEX);
    setvect(INT_DISK, far_of(iret_13));
    setvect(INT_VIDEO, far_of(iret_10));
    setvect(INT_MULTIPLEX, far_of(iret_2f));
    dos_keep(0, resident_paragraphs());
  }
  if (!strcmp(mode, "FLAGS")) {
    for (uint8_t v : flag_vectors) report_flags(v);
    return 0;
  }
  if (!strcmp(mode, "TAKE13")) {
    setvect(INT_DISK, getvect(0x2A));
    return 0;
  }
  if (!strcmp(mode, "SCREEN")) {
    for (uint16_t row = 0; row < 25; ++row) {
      char line[81];
      for (uint16_t col = 0; col < 80; ++col) line[col] = (char)peekb(0xB800, (uint16_t)((row * 80 + col) * 2));
      int n = 80;
      while (n > 0 && line[n - 1] == ' ') --n;
      line[n] = 0;
      printf("%s\n", line);
    }
    return 0;
  }
  if (!strcmp(mode, "FOOT")) {
    union REGS r;
    struct SREGS s;
    segread(&s);
    r.h.ah = 0x52;  // DOS's list of lists: the first block's segment at ES:BX-2
    int86x(INT_DOS, &r, &r, &s);
    uint16_t mcb = peekw(s.es, (uint16_t)(r.x.bx - 2));
    uint16_t loader = ivt_vector(INT_MULTIPLEX).segment;
    uint32_t bytes = 0;
    for (;;) {
      uint8_t type = peekb(mcb, 0);
      if (type != 'M' && type != 'Z') break;
      uint16_t size = peekw(mcb, 3);
      if (peekw(mcb, 1) == loader) bytes += ((uint32_t)size + 1) * 16;
      if (type == 'Z') break;
      mcb = (uint16_t)(mcb + size + 1);
    }
    printf("LOADER BYTES %lu\n", (unsigned long)bytes);
    return 0;
  }
  if (!strcmp(mode, "GONE")) {
    union REGS r;
    r.x.ax = MPX_INSTALL_CHECK;
    int86(MULTIPLEX_INTERRUPT, &r, &r);
    printf(r.h.al == MPX_INSTALLED ? "RESIDENT\n" : "GONE\n");
    return 0;
  }
  return 2;
}
