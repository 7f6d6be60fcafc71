#include "modem/serial.h"

#include <dos.h>

#include "modem/tick_timer.h"
#include "shared/pc_facts.h"
#include "textui/pc.h"

enum {
  // The receive handler waits at most this many line status reads for the
  // transmitter before its XOFF; on an ISA bus a read takes about a
  // microsecond, which is more than a character time at 1200 baud. A
  // transmitter that stays busy longer gets the XOFF with the next byte.
  XOFF_TRANSMIT_POLLS = 10000,
  HANDLER_STACK = 256
};

const SerialSettings serial_settings = {0, 1, 8, 1200, 10, 1};

ComPort com_port;

ReceiveRing receive_ring;
volatile uint16_t xoff_sent;
volatile uint16_t peer_paused;
// Set by com_send when a hold by the modem's XOFF ran out; an XON or the next
// com_setup clears it.
static volatile uint16_t hold_given_up;
// The vector that owned the port's interrupt when the call took it; 0:0 when
// none is held.
static FarPtr previous_vector;

static bool vector_held() { return previous_vector.segment != 0 || previous_vector.offset != 0; }

static void com_interrupt(InterruptFrame*);
DOS_INTERRUPT_HANDLER(com_interrupt_entry, com_interrupt, HANDLER_STACK);

uint8_t line_control_value(const SerialSettings* s) {
  int parity = s->parity == 2 ? 3 : s->parity;
  return (uint8_t)(((parity & 7) << 3) | (((s->stop_bits - 1) & 1) << 2) | ((s->data_bits - 5) & 3));
}

void com_setup() {
  const uint16_t base = com_port.io_base;
  // No port selected: no port, vector or interrupt controller is touched.
  if (base == 0) return;
  const uint8_t lcr = line_control_value(&serial_settings);
  outportb(base + UART_LINE_CONTROL, (uint8_t)(lcr | LCR_DIVISOR_LATCH));
  const uint16_t divisor = (uint16_t)(UART_CLOCK_DIVIDEND / (uint32_t)serial_settings.baud);
  outportb(base + UART_DATA, (uint8_t)divisor);
  outportb(base + UART_INTERRUPT_ENABLE, (uint8_t)(divisor >> 8));
  outportb(base + UART_LINE_CONTROL, lcr);
  if (!vector_held()) previous_vector = getvect(com_port.vector);
  setvect(com_port.vector, far_of(com_interrupt_entry));
  outportb(base + UART_MODEM_CONTROL, (uint8_t)(inportb(base + UART_MODEM_CONTROL) | MCR_DTR_RTS_OUT2));
  outportb(PIC1_DATA_PORT, (uint8_t)(inportb(PIC1_DATA_PORT) & (uint8_t)com_port.enable_mask));
  outportb(base + UART_INTERRUPT_ENABLE, IER_RECEIVED_DATA);
  outportb(PIC1_COMMAND_PORT, PIC_EOI);
  inportb(base + UART_DATA);
  inportb(base + UART_INTERRUPT_ID);
  inportb(base + UART_LINE_STATUS);
  inportb(base + UART_MODEM_STATUS);
  hold_given_up = 0;
}

void com_restore_vector() {
  if (!vector_held()) return;
  setvect(com_port.vector, previous_vector);
  previous_vector = far_ptr(0, 0);
}

void ring_reset() {
  receive_ring.write_position = 0;
  receive_ring.read_position = 0;
  receive_ring.unread_count = 0;
}

bool ring_empty() { return receive_ring.write_position == receive_ring.read_position; }

// Runs with interrupts disabled from entry to return.
static void com_interrupt(InterruptFrame*) {
  const uint16_t base = com_port.io_base;
  outportb(PIC1_COMMAND_PORT, PIC_EOI);
  if (receive_ring.write_position == RING_SIZE) receive_ring.write_position = 0;
  const uint8_t byte = inportb(base + UART_DATA);
  const bool flow = serial_settings.xon_xoff != 0;
  if (flow && byte == XOFF) {
    peer_paused = 1;
  } else if (flow && byte == XON) {
    peer_paused = 0;
    hold_given_up = 0;
  } else if (receive_ring.unread_count < RING_KEEP_MAX) {
    receive_ring.storage[receive_ring.write_position] = byte;
    receive_ring.write_position = (uint16_t)(receive_ring.write_position + 1);
    receive_ring.unread_count = (int16_t)(receive_ring.unread_count + 1);
  }
  if (flow && !xoff_sent && receive_ring.unread_count > XOFF_LEVEL) {
    for (int polls = 0; polls < XOFF_TRANSMIT_POLLS; ++polls) {
      if (inportb(base + UART_LINE_STATUS) & LSR_TRANSMIT_EMPTY) {
        outportb(base + UART_DATA, XOFF);
        xoff_sent = 1;
        break;
      }
    }
  }
}

int com_send(int16_t ch) {
  const uint16_t base = com_port.io_base;
  if (peer_paused) {
    // Only the modem's XON ends the hold by right; a modem that never sends
    // it must not keep the machine waiting, so the time-out or a key does too.
    if (hold_given_up) return 0;
    tick_counter = timeout_ticks(serial_settings.timeout_seconds);
    while (peer_paused) {
      if (tick_counter == 0 || bios_key_waiting()) {
        hold_given_up = 1;
        return 0;
      }
    }
  }
  tick_counter = timeout_ticks(serial_settings.timeout_seconds);
  while (!(inportb(base + UART_LINE_STATUS) & LSR_TRANSMIT_EMPTY)) {
    if (tick_counter == 0) return 0;
  }
  outportb(base + UART_DATA, (uint8_t)ch);
  return 1;
}

int16_t com_read() {
  tick_counter = timeout_ticks(serial_settings.timeout_seconds);
  while (ring_empty()) {
    if (tick_counter == 0) return 0;
  }
  if (receive_ring.read_position == RING_SIZE) receive_ring.read_position = 0;
  // One instruction, so that the handler's increment cannot fall between a
  // load and a store of the count.
  __asm__ volatile("decw %0" : "+m"(receive_ring.unread_count));
  if (xoff_sent && receive_ring.unread_count < XON_LEVEL) {
    xoff_sent = 0;
    com_send(XON);
  }
  const uint8_t byte = receive_ring.storage[receive_ring.read_position];
  receive_ring.read_position = (uint16_t)(receive_ring.read_position + 1);
  return (int16_t)(int8_t)byte;
}
