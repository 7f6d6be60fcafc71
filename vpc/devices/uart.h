// The 8250/16450 UART of a PC serial port (COM1-COM4).
//
// Registers at base+0 to base+7:
//   +0 read: receive buffer (RBR); write: transmit holding register (THR);
//      with LCR bit 7 (DLAB) set: divisor latch, low byte
//   +1 interrupt enable (IER); with DLAB: divisor latch, high byte
//   +2 read: interrupt identification (IIR); write: ignored (no FIFO)
//   +3 line control (LCR)   +4 modem control (MCR)   +5 line status (LSR)
//   +6 modem status (MSR)   +7 scratch
//
// Timing is the wire's: the baud rate is 115200 / divisor bit/s, and a frame
// is a start bit, 5-8 data bits, the parity bit if any and 1, 1.5 or 2 stop
// bits. Writing THR while the shift register is idle moves the byte into it at
// once (THR empty again at once); the shift register needs one frame time to
// send it, and a second byte waits in THR meanwhile. So a program that polls
// THR empty sends at the line rate: at 1200 bit/s 8N1, 120 bytes a second.
// The receiver takes a byte off the line only when its shift register is free
// and makes it readable one frame time later; a byte completed while RBR is
// still full overwrites it and sets the overrun bit, as the chip does; so
// does the next byte after the line itself lost bytes (its input queue
// overflowed while the program did not read).
//
// Interrupts, highest first (IIR bits 2-1): receiver line status (11: an
// error bit in LSR, reset by reading LSR), received data (10: reset by reading
// RBR), THR empty (01: reset by reading IIR while it is the one shown, or by
// writing THR; enabling it in IER while THR is empty raises it), modem status
// (00: a delta bit in MSR, reset by reading MSR). The chip's interrupt output
// reaches the PC's bus only through OUT2 (MCR bit 3), as on every PC serial
// card. In loopback (MCR bit 4) the transmitter feeds the receiver, the line
// sees DTR and RTS off, MSR reads DTR as DSR, RTS as CTS, OUT1 as RI and OUT2
// as DCD, and the interrupt output is cut off from the bus because the OUT2
// pin is held inactive.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "vpc/core/virtual_clock.h"
#include "vpc/devices/device.h"
#include "vpc/devices/pic.h"
#include "vpc/serial/serial_line.h"

namespace qvn::vpc {

class Uart final : public Device {
 public:
  static constexpr std::uint16_t kPortCount = 8;
  static constexpr std::uint16_t kCom1 = 0x3F8;
  static constexpr std::uint16_t kCom2 = 0x2F8;
  static constexpr std::uint16_t kCom3 = 0x3E8;
  static constexpr std::uint16_t kCom4 = 0x2E8;

  // Register offsets.
  static constexpr std::uint16_t kData = 0;             // RBR, THR, divisor low
  static constexpr std::uint16_t kInterruptEnable = 1;  // IER, divisor high
  static constexpr std::uint16_t kInterruptId = 2;
  static constexpr std::uint16_t kLineControl = 3;
  static constexpr std::uint16_t kModemControl = 4;
  static constexpr std::uint16_t kLineStatus = 5;
  static constexpr std::uint16_t kModemStatus = 6;
  static constexpr std::uint16_t kScratch = 7;

  // IER
  static constexpr std::uint8_t kIerReceived = 0x01;
  static constexpr std::uint8_t kIerTransmitEmpty = 0x02;
  static constexpr std::uint8_t kIerLineStatus = 0x04;
  static constexpr std::uint8_t kIerModemStatus = 0x08;
  // IIR
  static constexpr std::uint8_t kIirNone = 0x01;
  static constexpr std::uint8_t kIirModemStatus = 0x00;
  static constexpr std::uint8_t kIirTransmitEmpty = 0x02;
  static constexpr std::uint8_t kIirReceived = 0x04;
  static constexpr std::uint8_t kIirLineStatus = 0x06;
  // LCR
  static constexpr std::uint8_t kLcrWordLength = 0x03;  // data bits - 5
  static constexpr std::uint8_t kLcrTwoStop = 0x04;
  static constexpr std::uint8_t kLcrParity = 0x08;
  static constexpr std::uint8_t kLcrEven = 0x10;
  static constexpr std::uint8_t kLcrStick = 0x20;
  static constexpr std::uint8_t kLcrBreak = 0x40;
  static constexpr std::uint8_t kLcrDlab = 0x80;
  // MCR
  static constexpr std::uint8_t kMcrDtr = 0x01;
  static constexpr std::uint8_t kMcrRts = 0x02;
  static constexpr std::uint8_t kMcrOut1 = 0x04;
  static constexpr std::uint8_t kMcrOut2 = 0x08;
  static constexpr std::uint8_t kMcrLoop = 0x10;
  // LSR
  static constexpr std::uint8_t kLsrDataReady = 0x01;
  static constexpr std::uint8_t kLsrOverrun = 0x02;
  static constexpr std::uint8_t kLsrParityError = 0x04;
  static constexpr std::uint8_t kLsrFramingError = 0x08;
  static constexpr std::uint8_t kLsrBreak = 0x10;
  static constexpr std::uint8_t kLsrThrEmpty = 0x20;
  static constexpr std::uint8_t kLsrTransmitterEmpty = 0x40;
  static constexpr std::uint8_t kLsrErrors = kLsrOverrun | kLsrParityError | kLsrFramingError | kLsrBreak;
  // MSR: delta bits below, the inputs (serial::kInput*) above.
  static constexpr std::uint8_t kMsrDeltaCts = 0x01;
  static constexpr std::uint8_t kMsrDeltaDsr = 0x02;
  static constexpr std::uint8_t kMsrTrailingRi = 0x04;
  static constexpr std::uint8_t kMsrDeltaDcd = 0x08;

  // The input clock: 1.8432 MHz, sixteen clocks a bit.
  static constexpr std::uint32_t kClockHz = 1'843'200;
  static constexpr std::uint32_t kClocksPerBit = 16;

  // kDropped: sent, but the line dropped it (its output queue was full).
  enum class Direction { kSent, kReceived, kDropped };
  // Sees every byte that crosses the wire (not the loopback's), with the
  // moment its stop bit ended.
  using Monitor = std::function<void(Direction, std::uint8_t, Cycles)>;

  // irq: the 8259 input the card's interrupt output drives (COM1 and COM3
  // share IRQ 4, COM2 and COM4 IRQ 3).
  Uart(const VirtualClock& clock, std::uint16_t base, serial::SerialLine& line, IrqLine irq = {});

  std::uint16_t base() const { return base_; }
  serial::SerialLine& line() { return line_; }
  void set_monitor(Monitor m) { monitor_ = std::move(m); }

  // As after power-on: every register cleared, LSR 60h, divisor 12 (9600 bit/s).
  void reset();

  void attach(IoBus& bus) override { bus.attach(base_, kPortCount, *this); }
  // Completes what the wire did up to now.
  void advance(Cycles now) override;
  // When advance() next has something to do.
  Cycles next_event() const override;
  // The interrupt request as the PC's bus sees it (behind OUT2).
  bool irq_asserted() const;

  serial::SerialFormat format() const;
  // One frame's time in units of half a bit-clock period (1/3,686,400 s).
  std::uint64_t frame_units() const;
  // Bytes moved since reset, both directions; the runner watches for traffic.
  std::uint64_t bytes_moved() const { return bytes_moved_; }
  // A byte is on the wire in either direction.
  bool shifting() const { return shifting_out_ || shifting_in_ || (lsr_ & kLsrThrEmpty) == 0; }
  // The chip would interrupt the CPU for some condition: a source enabled
  // in IER and OUT2 on (whether the 8259 passes it is the 8259's business).
  bool interrupts_enabled() const { return (ier_ & 0x0F) != 0 && (mcr_ & kMcrOut2) != 0 && (mcr_ & kMcrLoop) == 0; }

  std::uint8_t read_port(std::uint16_t port) override;
  void write_port(std::uint16_t port, std::uint8_t value) override;

 private:
  // Time inside the chip counts in units of 1/(2 x 1.8432 MHz), so that 1.5
  // stop bits and any divisor give whole numbers and byte times add up
  // without rounding; events are due at the first cycle at or after them.
  static constexpr std::uint64_t kUnitsPerSecond = 2ull * kClockHz;
  static Cycles to_cycles(std::uint64_t units);
  static std::uint64_t to_units(Cycles c);

  void write_thr(std::uint8_t value);
  void start_transmit(std::uint8_t value, std::uint64_t start_units);
  void received(std::uint8_t value);
  void update_inputs();
  void line_outputs();
  void format_changed();
  void update_irq();
  std::uint8_t interrupt_id() const;
  std::uint8_t current_inputs() const;

  const VirtualClock& clock_;
  const std::uint16_t base_;
  serial::SerialLine& line_;
  Monitor monitor_;
  IrqLine irq_;

  std::uint16_t divisor_ = 12;
  std::uint8_t ier_ = 0;
  std::uint8_t lcr_ = 0;
  std::uint8_t mcr_ = 0;
  std::uint8_t lsr_ = kLsrThrEmpty | kLsrTransmitterEmpty;
  std::uint8_t msr_deltas_ = 0;
  std::uint8_t inputs_ = 0;  // the last inputs seen, for the delta bits
  std::uint8_t scratch_ = 0;
  std::uint8_t rbr_ = 0;
  std::uint8_t thr_ = 0;
  bool thr_interrupt_ = false;
  bool overrun_pending_ = false;  // the line lost bytes before the next one

  bool shifting_out_ = false;
  std::uint8_t tsr_ = 0;
  std::uint64_t tx_end_ = 0;  // units
  bool shifting_in_ = false;
  std::uint8_t rsr_ = 0;
  std::uint64_t rx_end_ = 0;  // units

  serial::SerialFormat told_format_{};
  bool format_told_ = false;
  std::uint64_t bytes_moved_ = 0;
};

}  // namespace qvn::vpc
