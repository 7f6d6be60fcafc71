// The PC services the text interface stands on: the colour text screen in
// video memory at B800h, the video BIOS (INT 10h) for the cursor and the
// bell, the keyboard BIOS (INT 16h) and the DOS idle call (INT 28h).
#ifndef QVN_TEXTUI_PC_H
#define QVN_TEXTUI_PC_H

#include <stdint.h>

enum {
  SCREEN_COLUMNS = 80,
  SCREEN_ROWS = 25
};

// Copies whole cells (character byte, attribute byte) between near memory and
// the screen; offset counts cells from the top left corner of the screen.
void video_write_cells(uint16_t cell_offset, const uint16_t* cells, uint16_t count);
void video_read_cells(uint16_t cell_offset, uint16_t* cells, uint16_t count);

// Writes the bytes of text up to its NUL, at most count, as cells of the
// attribute from cell_offset on; gives the number written.
uint16_t video_write_text(uint16_t cell_offset, const char* text, uint16_t count,
                          uint8_t attribute);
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
