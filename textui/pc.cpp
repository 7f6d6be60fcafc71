#include "textui/pc.h"

#include <dos.h>

#include "shared/pc_facts.h"

enum { DISPLAY_PAGE = 0 };

static uint16_t near_offset(const void* p) { return (uint16_t)(uintptr_t)p; }

// Cells go two at a time (MOVSD), then the odd one: a string instruction
// counts once per repetition.
void video_write_cells(uint16_t cell_offset, const uint16_t* cells, uint16_t count) {
  uint32_t si = near_offset(cells), di = (uint32_t)cell_offset * 2, pairs = count >> 1, odd = count & 1;
  __asm__ volatile(
      "pushw %%es\n\t"
      "movw %w[segment], %%es\n\t"
      "rep movsl\n\t"
      "movl %[odd], %%ecx\n\t"
      "rep movsw\n\t"
      "popw %%es"
      : "+S"(si), "+D"(di), "+c"(pairs)
      : [segment] "r"((uint16_t)SCREEN_SEGMENT), [odd] "r"(odd)
      : "cc", "memory");
}

void video_read_cells(uint16_t cell_offset, uint16_t* cells, uint16_t count) {
  uint32_t si = (uint32_t)cell_offset * 2, di = near_offset(cells), pairs = count >> 1, odd = count & 1;
  __asm__ volatile(
      "pushw %%ds\n\t"
      "movw %w[segment], %%ds\n\t"
      "rep movsl\n\t"
      "movl %[odd], %%ecx\n\t"
      "rep movsw\n\t"
      "popw %%ds"
      : "+S"(si), "+D"(di), "+c"(pairs)
      : [segment] "r"((uint16_t)SCREEN_SEGMENT), [odd] "r"(odd)
      : "cc", "memory");
}

// Text goes straight from the string to video memory, a character and its
// attribute per step, with no buffer of cells in between.
uint16_t video_write_text(uint16_t cell_offset, const char* text, uint16_t count, uint8_t attribute) {
  uint32_t si = near_offset(text), di = (uint32_t)cell_offset * 2, cx = count;
  uint32_t start = di;
  __asm__ volatile(
      "pushw %%es\n\t"
      "movw %w[segment], %%es\n\t"
      "movb %[attribute], %%ah\n\t"
      "jcxz 2f\n"
      "1:\n\t"
      "lodsb\n\t"
      "testb %%al, %%al\n\t"
      "jz 2f\n\t"
      "stosw\n\t"
      "loop 1b\n"
      "2:\n\t"
      "popw %%es"
      : "+S"(si), "+D"(di), "+c"(cx)
      : [segment] "r"((uint16_t)SCREEN_SEGMENT), [attribute] "q"(attribute)
      : "eax", "cc", "memory");
  return (uint16_t)((di - start) / 2);
}

void video_fill_cells(uint16_t cell_offset, uint16_t cell, uint16_t count) {
  uint32_t di = (uint32_t)cell_offset * 2, pairs = count >> 1, odd = count & 1;
  __asm__ volatile(
      "pushw %%es\n\t"
      "movw %w[segment], %%es\n\t"
      "rep stosl\n\t"
      "movl %[odd], %%ecx\n\t"
      "rep stosw\n\t"
      "popw %%es"
      : "+D"(di), "+c"(pairs)
      : [segment] "r"((uint16_t)SCREEN_SEGMENT), "a"((uint32_t)cell * 0x10001u), [odd] "r"(odd)
      : "cc", "memory");
}

// The services below are called with an INT instruction of their own rather
// than through int86: the key wait polls them in a loop and every redraw
// places the cursor, and int86's general register block costs ten times the
// call. The BIOS and DOS keep every register they do not return a result in;
// the flags and AX are declared lost all the same.

void bios_set_cursor_position(uint8_t column, uint8_t row) {
  uint16_t ax = 0x0200;
  __asm__ volatile("int %[n]"
                   : "+a"(ax)
                   : [n] "i"(INT_VIDEO), "b"((uint16_t)(DISPLAY_PAGE << 8)), "d"((uint16_t)((row << 8) | column))
                   : "cc", "memory");
}

void bios_get_cursor(uint8_t* column, uint8_t* row, uint8_t* start_line, uint8_t* end_line) {
  uint16_t ax = 0x0300, shape, position;
  __asm__ volatile("int %[n]"
                   : "+a"(ax), "=c"(shape), "=d"(position)
                   : [n] "i"(INT_VIDEO), "b"((uint16_t)(DISPLAY_PAGE << 8))
                   : "cc", "memory");
  *column = (uint8_t)position;
  *row = (uint8_t)(position >> 8);
  *start_line = (uint8_t)(shape >> 8);
  *end_line = (uint8_t)shape;
}

void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
  uint16_t ax = 0x0100;
  __asm__ volatile("int %[n]"
                   : "+a"(ax)
                   : [n] "i"(INT_VIDEO), "c"((uint16_t)((start_line << 8) | end_line))
                   : "cc", "memory");
}

void bios_beep() {
  uint16_t ax = 0x0E07;
  __asm__ volatile("int %[n]" : "+a"(ax) : [n] "i"(INT_VIDEO), "b"((uint16_t)(DISPLAY_PAGE << 8)) : "cc", "memory");
}

bool bios_key_waiting() {
  uint16_t ax = 0x0100;
  uint8_t none;
  __asm__ volatile("int %[n]\n\tsetz %[none]"
                   : "+a"(ax), [none] "=q"(none)
                   : [n] "i"(INT_KEYBOARD_BIOS)
                   : "cc", "memory");
  return !none;
}

uint16_t bios_read_key() {
  uint16_t ax = 0x0000;
  __asm__ volatile("int %[n]" : "+a"(ax) : [n] "i"(INT_KEYBOARD_BIOS) : "cc", "memory");
  return ax;
}

void dos_idle() { __asm__ volatile("int %[n]" : : [n] "i"(INT_DOS_IDLE) : "cc", "memory"); }
