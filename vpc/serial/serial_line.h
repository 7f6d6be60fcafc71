// What is plugged into a serial port: the far end of the wire as a UART sees
// it. A line takes the bytes the guest sends, offers the bytes it has for the
// guest, drives the four modem-status inputs and follows DTR and RTS.
//
// The UART paces both directions at the programmed rate: a line hands over
// whole bytes, and the UART takes the next one only when its receiver is free.
// A line that lives in real time (a socket, a host serial port) is filled by
// a thread of its own and calls the wake function given to it, so that a
// sleeping machine looks at it at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "vpc/core/virtual_clock.h"

namespace qvn::vpc::serial {

// The frame and rate the guest programmed into the UART.
struct SerialFormat {
  std::uint32_t divisor = 12;  // of 115200 bit/s
  int data_bits = 8;           // 5-8
  char parity = 'N';           // N, O, E, M (stick 1), S (stick 0)
  int stop_bits = 1;           // 1 or 2 (1.5 with 5 data bits)
  std::uint32_t baud() const { return divisor == 0 ? 0 : 115200 / divisor; }
  bool operator==(const SerialFormat&) const = default;
};

// The modem-status inputs as the MSR's upper nibble has them.
inline constexpr std::uint8_t kInputCts = 0x10;
inline constexpr std::uint8_t kInputDsr = 0x20;
inline constexpr std::uint8_t kInputRi = 0x40;
inline constexpr std::uint8_t kInputDcd = 0x80;

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // The line catches up with virtual time (a simulated modem runs its state).
  virtual void advance(Cycles now) { (void)now; }
  // When advance() next has something to do; kNever when only the guest or
  // the host can change anything.
  virtual Cycles next_event() const { return kNever; }

  // A byte the guest's transmitter finished sending at now. Never waits for
  // the far end: false when the line dropped the byte (its output queue was
  // full, as when a peer stops reading).
  virtual bool write(std::uint8_t byte, Cycles now) = 0;
  // The next byte for the guest, if one is there by now (taken off the line).
  virtual std::optional<std::uint8_t> read(Cycles now) = 0;
  // Bytes for the guest were lost since the last call, because the line's
  // input queue was full: the UART shows it as an overrun.
  virtual bool take_overrun() { return false; }
  // The line times its bytes itself: read() gives a byte only once its last
  // bit has arrived, and the UART's receiver takes it at once. Otherwise the
  // receiver spends one frame time on each byte it reads.
  virtual bool paced() const { return false; }

  // CTS, DSR, RI and DCD (kInput* bits).
  virtual std::uint8_t inputs() const = 0;
  virtual void set_outputs(bool dtr, bool rts, Cycles now) { (void)dtr, (void)rts, (void)now; }
  virtual void set_format(const SerialFormat& format) { (void)format; }

  // Called by a line's own thread when bytes or inputs changed; set before the run.
  virtual void set_wake(std::function<void()> wake) { (void)wake; }
  // The line's peer lives in real time, so the machine's clock must too.
  virtual bool needs_real_time() const { return false; }
  // A call is under way (the modem is off hook): a headless run must not end.
  virtual bool in_call() const { return false; }
  // What the line is doing, for a status line ("ATDT 5551234 - BUSY - redialling").
  virtual std::string status() const = 0;
  // The kind of line as the command line names it ("sim", "tcp:host:port").
  virtual std::string name() const = 0;
};

// A port with nothing plugged in: no byte ever arrives, every input is off.
class UnpluggedLine final : public SerialLine {
 public:
  bool write(std::uint8_t, Cycles) override { return true; }
  std::optional<std::uint8_t> read(Cycles) override { return std::nullopt; }
  std::uint8_t inputs() const override { return 0; }
  std::string status() const override { return "nothing connected"; }
  std::string name() const override { return "unplugged"; }
};

}  // namespace qvn::vpc::serial
