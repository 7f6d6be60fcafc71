// The serial port driver: an 8250/16450 UART on the port that com_port
// selects, received bytes queued by the port's interrupt in
// a ring, bytes sent one at a time by polling the transmitter, XON/XOFF both
// ways. Its time-outs run on tick_counter (modem/tick_timer.h).
#ifndef QVN_MODEM_SERIAL_H
#define QVN_MODEM_SERIAL_H

#include <stdint.h>

enum {
  RING_SIZE = 1024,
  // Unread bytes above this make the driver send XOFF; below XON_LEVEL, XON.
  XOFF_LEVEL = 0x300,
  XON_LEVEL = 0x100,
  XON = 0x11,
  XOFF = 0x13,
  // At most RING_SIZE - 1 bytes are kept unread: a byte arriving then is
  // dropped, so no unread byte is overwritten and a full ring never has its
  // write position on its read position (which would look empty).
  RING_KEEP_MAX = RING_SIZE - 1
};

// The UART's registers, as offsets from the I/O base.
enum {
  UART_DATA = 0,              // receive buffer / transmit holding (DLAB 0), divisor low (DLAB 1)
  UART_INTERRUPT_ENABLE = 1,  // divisor high with DLAB 1
  UART_INTERRUPT_ID = 2,
  UART_LINE_CONTROL = 3,
  UART_MODEM_CONTROL = 4,
  UART_LINE_STATUS = 5,
  UART_MODEM_STATUS = 6,
  LCR_DIVISOR_LATCH = 0x80,
  IER_RECEIVED_DATA = 0x01,
  MCR_DTR_RTS_OUT2 = 0x0B,  // DTR 01h, RTS 02h, OUT2 08h (gates the IRQ on a PC)
  LSR_TRANSMIT_EMPTY = 0x20,
  UART_CLOCK_DIVIDEND = 115200  // 1.8432 MHz / 16
};

// The serial port in use: I/O base, interrupt line, interrupt vector and the
// mask ANDed into the interrupt controller's mask register (low byte) to let
// the port's line through. The configuration fills it at every pop-up; an
// io_base of 0 means that no port is selected.
struct ComPort {
  uint16_t io_base;
  uint8_t irq;
  uint8_t vector;
  uint16_t enable_mask;
};
extern ComPort com_port;

// The fixed line settings (the configuration file does not carry them).
struct SerialSettings {
  int16_t parity;  // 0 none, 1 odd, 2 even
  int16_t stop_bits;
  int16_t data_bits;
  int16_t baud;
  int16_t timeout_seconds;
  uint16_t xon_xoff;  // non-zero: software flow control
};
extern const SerialSettings serial_settings;

// Storage and the two positions (0-1024; a position at 1024 moves to 0 just
// before its next use) and the count of unread bytes. write_position and
// unread_count are shared with com_interrupt.
struct ReceiveRing {
  uint8_t storage[RING_SIZE];
  volatile uint16_t write_position;
  uint16_t read_position;
  volatile int16_t unread_count;
};
extern ReceiveRing receive_ring;

// Set by com_interrupt when it sent XOFF; cleared by com_read with its XON.
extern volatile uint16_t xoff_sent;
// The modem has sent XOFF and not yet XON.
extern volatile uint16_t peer_paused;

// The line control byte com_setup composes from serial_settings (DLAB clear).
uint8_t line_control_value(const SerialSettings* settings);
// Programs the UART, installs com_interrupt on the port's vector (holding the
// vector it replaced, once a call), enables the receive interrupt at the UART
// and the PIC and clears pending conditions. Nothing at all without a port.
void com_setup();
// Puts the held vector back, if one is held, and holds none.
void com_restore_vector();
void ring_reset();
// True when no byte waits in the ring (no waiting).
bool ring_empty();
// Sends the low byte of ch: 1 when written to the transmitter, 0 when the
// transmitter was not ready in time, or when the modem's XOFF held the line
// until the time-out or a key (the key stays in the keyboard buffer). After
// one such hold has given up, later sends give up at once until the modem
// sends XON or the port is set up again.
int com_send(int16_t ch);
// The oldest unread byte, sign-extended; 0 when none came within the time-out.
int16_t com_read();

#endif
