// Facts of the IBM PC/AT that the DOS programs rely on: the interrupt
// controller, the keyboard ports, the BIOS data area and the timer tick.
// Written from the chips' data sheets and the BIOS documentation, not from the
// virtual PC's own constants, so that a run on another PC (DOSBox) catches a
// wrong value on either side.
#ifndef QVN_SHARED_PC_FACTS_H
#define QVN_SHARED_PC_FACTS_H

// The master 8259 (IRQ 0-7, vectors 08h-0Fh) and the slave (IRQ 8-15,
// vectors 70h-77h, cascaded on the master's IRQ 2).
enum {
  PIC1_COMMAND_PORT = 0x20,
  PIC1_DATA_PORT = 0x21,  // reads and writes the interrupt mask register
  PIC2_COMMAND_PORT = 0xA0,
  PIC2_DATA_PORT = 0xA1,
  PIC_EOI = 0x20,  // OCW2, non-specific end of interrupt
  PIC1_VECTOR_BASE = 0x08,
  PIC2_VECTOR_BASE = 0x70
};

// IRQ lines of the standard devices.
enum { IRQ_TIMER = 0, IRQ_KEYBOARD = 1, IRQ_CASCADE = 2, IRQ_COM2_COM4 = 3, IRQ_COM1_COM3 = 4 };

// Interrupt vectors a resident program hooks.
enum {
  INT_TIMER = 0x08,     // IRQ 0, the BIOS timer tick
  INT_KEYBOARD = 0x09,  // IRQ 1, the BIOS keyboard handler
  INT_VIDEO = 0x10,
  INT_SERIAL = 0x14,
  INT_SYSTEM = 0x15,  // AH=4Fh: the keyboard intercept called by INT 09h
  INT_KEYBOARD_BIOS = 0x16,
  INT_USER_TICK = 0x1C,  // called by INT 08h on every tick
  INT_DOS = 0x21,
  INT_DOS_IDLE = 0x28,
  INT_MULTIPLEX = 0x2F
};

// The keyboard controller (8042) and system control port B.
enum {
  KEYBOARD_DATA_PORT = 0x60,    // the scan code of the last key event
  KEYBOARD_STATUS_PORT = 0x64,  // read: status; write: controller command
  KEYBOARD_STATUS_OUTPUT_FULL = 0x01,
  KEYBOARD_STATUS_INPUT_FULL = 0x02,
  SYSTEM_CONTROL_PORT_B = 0x61,
  PORT_B_SPEAKER_GATE = 0x01,    // timer 2 gate
  PORT_B_SPEAKER_DATA = 0x02,    // speaker on
  PORT_B_KEYBOARD_ACK = 0x80,    // on the PC/XT: pulse high to clear the keyboard
  SCAN_CODE_RELEASE_BIT = 0x80,  // set in a break code
  SCAN_CODE_EXTENDED = 0xE0      // prefix of the AT's additional keys
};

// The BIOS data area at 0040:0000.
enum {
  BDA_SEGMENT = 0x0040,
  BDA_COM_BASES = 0x00,         // 4 words: I/O base of COM1-COM4, 0 when absent
  BDA_LPT_BASES = 0x08,         // 3 words: I/O base of LPT1-LPT3
  BDA_SHIFT_FLAGS = 0x17,       // byte, bits below
  BDA_SHIFT_FLAGS_2 = 0x18,     // byte: keys held down
  BDA_KEYBOARD_HEAD = 0x1A,     // word: offset in segment 40h of the next key
  BDA_KEYBOARD_TAIL = 0x1C,     // word: offset where the next key goes
  BDA_KEYBOARD_BUFFER = 0x1E,   // 16 words
  BDA_VIDEO_MODE = 0x49,        // byte
  BDA_SCREEN_COLUMNS = 0x4A,    // word
  BDA_CURSOR_POSITIONS = 0x50,  // 8 words, one a page: column low, row high
  BDA_CURSOR_SHAPE = 0x60,      // word: end line low, start line high
  BDA_ACTIVE_PAGE = 0x62,       // byte
  BDA_CRTC_PORT = 0x63,         // word: 3D4h colour, 3B4h mono
  BDA_TIMER_TICKS = 0x6C,       // dword: ticks since midnight
  BDA_TIMER_MIDNIGHT = 0x70     // byte: nonzero once the count passed midnight
};

// Bits of the shift flags byte at 0040:0017.
enum {
  SHIFT_RIGHT_SHIFT = 0x01,
  SHIFT_LEFT_SHIFT = 0x02,
  SHIFT_CTRL = 0x04,
  SHIFT_ALT = 0x08,
  SHIFT_SCROLL_LOCK = 0x10,
  SHIFT_NUM_LOCK = 0x20,
  SHIFT_CAPS_LOCK = 0x40,
  SHIFT_INSERT = 0x80
};

// The usual I/O bases of the serial ports (the BIOS data area has the real
// ones) and their interrupt lines.
enum { COM1_BASE = 0x3F8, COM2_BASE = 0x2F8, COM3_BASE = 0x3E8, COM4_BASE = 0x2E8 };

// The timer tick: channel 0 of the 8253 counts 1,193,182 Hz down from 65,536,
// so INT 08h comes 18.2065 times a second, about every 54.9 ms; the count at
// 0040:006C wraps to 0 after 1800B0h ticks (24 hours).
#define PIT_INPUT_HZ 1193182UL
#define TIMER_TICKS_PER_DAY 0x1800B0UL
enum { TIMER_TICK_MICROSECONDS = 54925, TIMER_TICKS_PER_10_SECONDS = 182 };

#endif
