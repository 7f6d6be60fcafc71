// The fake PC behind tests/modem/fake_pc/dos.h: a UART at COM1's ports whose
// receive buffer and line status the test sets, the interrupt vector table,
// and a record of every port access.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvn::test {

struct PortAccess {
  char kind;  // 'r' or 'w'
  std::uint16_t port;
  std::uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

struct FakePc {
  std::uint8_t receive_buffer = 0;
  bool transmitter_empty = true;
  std::vector<PortAccess> accesses;
  std::string transmitted;  // bytes written to COM1's data register
  int line_status_reads = 0;
  bool key_waiting = false;
  std::uint8_t pic_mask = 0xFF;
  std::uint8_t modem_control = 0;
  std::function<void()> on_poll;  // called on every line status read
  // What INT 21h 2Ah and 2Ch give.
  int year = 1993, month = 3, day = 7, hour = 0, minute = 7;

  // Delivers a byte as the port's interrupt would.
  void receive(std::uint8_t byte);
  // Calls the vector of interrupt n, as the hardware would.
  void interrupt(std::uint8_t n);
  void reset();
};

FakePc& fake_pc();

}  // namespace qvn::test
