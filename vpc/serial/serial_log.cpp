#include "vpc/serial/serial_log.h"

#include <stdexcept>

namespace qvn::vpc::serial {

std::string format_serial_byte(const SerialByte& b) {
  char text[64];
  const unsigned long long whole = b.at / kCyclesPerSecond;
  const unsigned long long micro = (b.at % kCyclesPerSecond) * 1'000'000 / kCyclesPerSecond;
  int n = std::snprintf(text, sizeof text, "%llu.%06llu COM%d %s %02X", whole, micro, b.port, b.sent ? "out" : "in",
                        b.byte);
  if (b.byte >= 0x21 && b.byte < 0x7F)
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %c", b.byte);
  if (b.dropped) std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " dropped");
  return text;
}

SerialLogFile::SerialLogFile(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "w"), std::fclose) {
  if (!file_) throw std::runtime_error("--serial-log " + path.string() + ": cannot create the file");
}

void SerialLogFile::add(const SerialByte& b) {
  std::fputs(format_serial_byte(b).c_str(), file_.get());
  std::fputc('\n', file_.get());
  // Users watch the file while the modem talks (tail -f).
  std::fflush(file_.get());
}

}  // namespace qvn::vpc::serial
