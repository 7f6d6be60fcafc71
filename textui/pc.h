// The PC services the text interface stands on: the colour text screen in
// video memory at B800h, the video BIOS (INT 10h) for the cursor and the
// bell, the keyboard BIOS (INT 16h) and the DOS idle call (INT 28h).
#ifndef QVN_TEXTUI_PC_H
#define QVN_TEXTUI_PC_H

#include <stdint.h>

enum { SCREEN_COLUMNS = 80, SCREEN_ROWS = 25, SCREEN_SEGMENT = 0xB800 };

// Copies whole cells (character byte, attribute byte) between near memory and
// the screen; offset counts cells from the top left corner of the screen.
void video_write_cells(uint16_t cell_offset, const uint16_t* cells, uint16_t count);
void video_read_cells(uint16_t cell_offset, uint16_t* cells, uint16_t count);

// Writes the bytes of text up to its NUL, at most count, as cells of the
// attribute from cell_offset on; gives the number written.
uint16_t video_write_text(uint16_t cell_offset, const char* text, uint16_t count, uint8_t attribute);
// Writes a field of cells cells: the bytes of text up to its NUL, at most
// count (no more than cells), then blanks to the field's end, all in the
// attribute.
// Inline: the redraw writes some twenty fields.
static inline void video_write_field(uint16_t cell_offset, const char* text, uint16_t count, uint16_t cells,
                                     uint8_t attribute) {
  uint32_t si = (uint16_t)(uintptr_t)text, di = (uint32_t)cell_offset * 2, cx = count;
  uint32_t ax = (uint32_t)attribute << 8;
  uint32_t end = di + (uint32_t)cells * 2;
  // The loop stores a NUL's cell too and steps back over it; the blanks then
  // cover it.
  __asm__ volatile(
      "pushw %%es\n\t"
      "movw %w[segment], %%es\n\t"
      "jcxz 2f\n"
      "1:\n\t"
      "lodsb\n\t"
      "stosw\n\t"
      "testb %%al, %%al\n\t"
      "loopnz 1b\n\t"
      "jnz 2f\n\t"
      "subl $2, %%edi\n"
      "2:\n\t"
      "movl %[end], %%ecx\n\t"
      "subl %%edi, %%ecx\n\t"
      "shrl $1, %%ecx\n\t"
      "movb $0x20, %%al\n\t"
      "rep stosw\n\t"
      "popw %%es"
      : "+S"(si), "+D"(di), "+c"(cx), "+a"(ax)
      : [segment] "r"((uint16_t)SCREEN_SEGMENT), [end] "r"(end)
      : "cc", "memory");
}

// Writes count copies of one cell.
void video_fill_cells(uint16_t cell_offset, uint16_t cell, uint16_t count);

// Cursor of display page 0, 0-based, through INT 10h 02h and 03h.
void bios_set_cursor_position(uint8_t column, uint8_t row);
void bios_get_cursor(uint8_t* column, uint8_t* row, uint8_t* start_line, uint8_t* end_line);
// INT 10h 01h: start line (bit 5 set switches the cursor off) and end line.
void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line);
// Teletype output of 07h, which the video BIOS turns into a beep.
void bios_beep();

// INT 16h 01h: true when a key waits in the BIOS buffer (it stays there).
bool bios_key_waiting();
// INT 16h 00h: waits for a key; scan code in the high byte, character low.
uint16_t bios_read_key();
// INT 28h, the DOS idle interrupt.
void dos_idle();

#endif
