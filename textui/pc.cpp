#include "textui/pc.h"

#include <dos.h>

#include "shared/pc_facts.h"

enum {
  VIDEO_SEGMENT = 0xB800,
  DISPLAY_PAGE = 0
};

static uint16_t near_offset(const void* p) { return (uint16_t)(uintptr_t)p; }

void video_write_cells(uint16_t cell_offset, const uint16_t* cells, uint16_t count) {
  far_copy(VIDEO_SEGMENT, (uint16_t)(cell_offset * 2), data_segment(), near_offset(cells),
           (uint16_t)(count * 2));
}

void video_read_cells(uint16_t cell_offset, uint16_t* cells, uint16_t count) {
  far_copy(data_segment(), near_offset(cells), VIDEO_SEGMENT, (uint16_t)(cell_offset * 2),
           (uint16_t)(count * 2));
}

void bios_set_cursor_position(uint8_t column, uint8_t row) {
  union REGS r = {};
  r.h.ah = 0x02;
  r.h.bh = DISPLAY_PAGE;
  r.h.dh = row;
  r.h.dl = column;
  int86(INT_VIDEO, &r, &r);
}

void bios_get_cursor(uint8_t* column, uint8_t* row, uint8_t* start_line, uint8_t* end_line) {
  union REGS r = {};
  r.h.ah = 0x03;
  r.h.bh = DISPLAY_PAGE;
  int86(INT_VIDEO, &r, &r);
  *column = r.h.dl;
  *row = r.h.dh;
  *start_line = r.h.ch;
  *end_line = r.h.cl;
}

void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
  union REGS r = {};
  r.h.ah = 0x01;
  r.h.ch = start_line;
  r.h.cl = end_line;
  int86(INT_VIDEO, &r, &r);
}

void bios_beep() {
  union REGS r = {};
  r.h.ah = 0x0E;
  r.h.al = 0x07;
  r.h.bh = DISPLAY_PAGE;
  int86(INT_VIDEO, &r, &r);
}

bool bios_key_waiting() {
  union REGS r = {};
  r.h.ah = 0x01;
  int86(INT_KEYBOARD_BIOS, &r, &r);
  return (r.x.flags & FLAG_ZERO) == 0;
}

uint16_t bios_read_key() {
  union REGS r = {};
  r.h.ah = 0x00;
  int86(INT_KEYBOARD_BIOS, &r, &r);
  return r.x.ax;
}

void dos_idle() {
  union REGS r = {};
  int86(INT_DOS_IDLE, &r, &r);
}
