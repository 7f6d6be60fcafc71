// MODEMTST: the serial driver and tick timer against a modem on COM1, as the
// dialer uses them, one check a run; each line it prints is a finding.
//
//   MODEMTST SETUP   registers, vectors and the line control values
//   MODEMTST FLOOD N with a modem that sends N bytes after "ATD;": XOFF once
//                    more than 768 bytes wait, XON at 255, every byte in order
//   MODEMTST RECEIVE with a modem that floods after "ATD;": the CPU halts
//                    between interrupts for 150 ticks and until nothing more
//                    comes, then the count of bytes kept (a benchmark
//                    compares the instructions of runs with and without flood)
//   MODEMTST HOLD    with a modem that sends XOFF after its first reply and
//                    never XON: a send gives up after the time-out, or at once
//                    while a key waits (which stays for the caller)
#include <dos.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "modem/modem_commands.h"
#include "modem/serial.h"
#include "modem/tick_timer.h"
#include "shared/pc_facts.h"
#include "textui/pc.h"

namespace {

const ComPort com1 = {COM1_BASE, IRQ_COM1_COM3, 0x0C, 0xFFEF};

uint16_t ticks_now() { return peekw(BDA_SEGMENT, BDA_TIMER_TICKS); }

// Waits until no byte has arrived for a second.
void wait_for_quiet() {
  int16_t before;
  do {
    before = receive_ring.unread_count;
    pause_one_second();
  } while (receive_ring.unread_count != before);
}

void open_port() {
  com_port = com1;
  tick_hook(0);
  com_setup();
}

void close_port() {
  tick_unhook();
  com_setup();
  com_restore_vector();
  ring_reset();
}

void check_setup() {
  const FarPtr timer = getvect(INT_TIMER), serial = getvect(com1.vector);
  const uint8_t mask = inportb(PIC1_DATA_PORT);
  SerialSettings s = serial_settings;
  printf("line control %02X", line_control_value(&s));
  s.parity = 1;
  printf(" odd %02X", line_control_value(&s));
  s.parity = 2;
  printf(" even %02X", line_control_value(&s));
  s.parity = 0;
  s.stop_bits = 2;
  printf(" two stop bits %02X\n", line_control_value(&s));

  for (int call = 1; call <= 2; ++call) {
    open_port();
    const uint16_t base = com_port.io_base;
    const uint8_t lcr = inportb(base + UART_LINE_CONTROL);
    outportb(base + UART_LINE_CONTROL, (uint8_t)(lcr | LCR_DIVISOR_LATCH));
    const uint8_t low = inportb(base + UART_DATA), high = inportb(base + UART_INTERRUPT_ENABLE);
    outportb(base + UART_LINE_CONTROL, lcr);
    printf("call %d: LCR %02X divisor %02X %02X IER %02X MCR bits %02X IRQ 4 %s, vectors %s\n", call, lcr, low, high,
           inportb(base + UART_INTERRUPT_ENABLE), inportb(base + UART_MODEM_CONTROL) & MCR_DTR_RTS_OUT2,
           (inportb(PIC1_DATA_PORT) & 0x10) ? "masked" : "unmasked",
           far_equal(getvect(INT_TIMER), timer) || far_equal(getvect(com1.vector), serial) ? "not taken" : "taken");
    const FarPtr handler = getvect(com1.vector);
    com_setup();  // the second set-up of a call keeps the first held vector
    tick_hook(0);
    close_port();
    printf("call %d: handler kept %s, INT 08h %s, INT 0Ch %s\n", call,
           far_equal(getvect(com1.vector), handler) ? "no" : "yes",
           far_equal(getvect(INT_TIMER), timer) ? "restored" : "changed",
           far_equal(getvect(com1.vector), serial) ? "restored" : "changed");
  }
  outportb(PIC1_DATA_PORT, mask);
  printf("timeout ticks %d %d %d\n", timeout_ticks(10), timeout_ticks(1), timeout_ticks(0));
}

void check_flood(int flood) {
  open_port();
  modem_send("ATE0\r~");
  ring_reset();
  modem_send("ATD;\r");
  wait_for_quiet();
  const int16_t held = receive_ring.unread_count;
  // The modem stops within a byte or two of the XOFF; a PC emulator may have
  // more of its bytes queued on the way, which the 255 places above the
  // XOFF level are there for.
  printf("held with %s unread, xoff sent %u\n", held > XOFF_LEVEL && held < RING_SIZE ? "769-1023" : "another count",
         xoff_sent);
  printf("unread when held: %d\n", held);
  int read = 0, wrong = 0, xon_at = -1;
  const char tail[] = "\r\nOK\r\n";
  for (;;) {
    if (ring_empty()) {
      pause_one_second();
      if (ring_empty()) break;
    }
    const bool was_sent = xoff_sent != 0;
    const int16_t byte = com_read();
    if (was_sent && !xoff_sent) xon_at = receive_ring.unread_count;
    const char want = read < flood ? (char)('a' + read % 26) : tail[read - flood];
    if (byte != want) ++wrong;
    ++read;
  }
  printf("xon when %d were unread; read %d, %d out of order\n", xon_at, read, wrong);
  close_port();
}

void check_hold() {
  open_port();
  modem_send("AT\r~");
  printf("peer paused %u\n", peer_paused);
  uint16_t start = ticks_now();
  int sent = com_send('A');
  uint16_t took = (uint16_t)(ticks_now() - start);
  printf("held send gave %d after %s\n", sent, took >= 180 && took <= 190 ? "the time-out" : "another time");
  start = ticks_now();
  sent = com_send('A');
  took = (uint16_t)(ticks_now() - start);
  printf("next send gave %d %s\n", sent, took <= 1 ? "at once" : "later");
  close_port();
  open_port();
  // A key waiting ends the hold at once and stays in the buffer.
  union REGS r = {};
  r.h.ah = 0x05;
  r.x.cx = 0x2D78;  // x
  int86(INT_KEYBOARD_BIOS, &r, &r);
  start = ticks_now();
  sent = com_send('A');
  took = (uint16_t)(ticks_now() - start);
  printf("with a key: send gave %d %s, key %s\n", sent, took <= 1 ? "at once" : "later",
         bios_key_waiting() && (bios_read_key() & 0xFF) == 'x' ? "still waiting" : "gone");
  close_port();
}

void receive_halted() {
  com_port = com1;
  com_setup();
  modem_send("ATD;\r");
  const uint16_t start = ticks_now();
  int16_t before = -1;
  uint16_t quiet_since = start;
  for (;;) {
    __asm__ volatile("sti; hlt");
    const uint16_t now = ticks_now();
    if (receive_ring.unread_count != before) {
      before = receive_ring.unread_count;
      quiet_since = now;
    }
    if ((uint16_t)(now - start) >= 150 && (uint16_t)(now - quiet_since) >= 20) break;
  }
  com_setup();
  com_restore_vector();
  printf("kept %d\n", receive_ring.unread_count);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (strcmp(argv[1], "SETUP") == 0)
    check_setup();
  else if (strcmp(argv[1], "FLOOD") == 0 && argc > 2)
    check_flood(atoi(argv[2]));
  else if (strcmp(argv[1], "HOLD") == 0)
    check_hold();
  else if (strcmp(argv[1], "RECEIVE") == 0)
    receive_halted();
  else
    return 2;
  return 0;
}
