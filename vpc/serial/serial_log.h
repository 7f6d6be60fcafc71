// The serial log (--serial-log FILE): every byte that crosses a serial line,
// in either direction, a line each, in the order they crossed:
//
//   SECONDS COMn out|in HEX [CHAR] [dropped]
//
// SECONDS is the virtual time since boot with six decimals at which the
// byte's stop bit ended; out is from the PC to the line, in from the line to
// the PC; HEX two upper-case digits; CHAR the byte itself when it is
// printable ASCII. For example "0.066667 COM1 out 41 A". "dropped" marks a
// byte the PC sent that the line could not take (a peer that stopped
// reading filled its output queue), so the log counts every byte lost.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "vpc/core/virtual_clock.h"

namespace qvn::vpc::serial {

struct SerialByte {
  int port = 1;      // 1-4
  bool sent = true;  // from the PC
  std::uint8_t byte = 0;
  Cycles at = 0;
  bool dropped = false;  // sent, but the line's output queue was full
  bool operator==(const SerialByte&) const = default;
};

std::string format_serial_byte(const SerialByte& b);

class SerialLogFile {
 public:
  // Throws std::runtime_error when the file cannot be created.
  explicit SerialLogFile(const std::filesystem::path& path);
  void add(const SerialByte& b);

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

}  // namespace qvn::vpc::serial
