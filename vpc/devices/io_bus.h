// The PC's I/O port space: IN and OUT reach the chip that decodes the port.
#pragma once

#include <cstdint>
#include <vector>

namespace qvn::vpc {

// A chip on the I/O bus. Ports are decoded one byte wide; a word access is
// two byte accesses to consecutive ports, as on the PC's 8-bit bus.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t read_port(std::uint16_t port) = 0;
  virtual void write_port(std::uint16_t port, std::uint8_t value) = 0;
};

class IoBus {
 public:
  static constexpr std::uint8_t kOpenBus = 0xFF;  // what a port no chip answers reads as

  IoBus() : devices_(0x10000, nullptr) {}

  // The device answers ports first .. first + count - 1; the device outlives the bus's use of it.
  void attach(std::uint16_t first, std::uint16_t count, PortDevice& device) {
    for (std::uint32_t p = first; p < std::uint32_t{first} + count && p < 0x10000; ++p) devices_[p] = &device;
  }
  void detach(std::uint16_t first, std::uint16_t count) {
    for (std::uint32_t p = first; p < std::uint32_t{first} + count && p < 0x10000; ++p) devices_[p] = nullptr;
  }

  std::uint8_t read(std::uint16_t port) {
    PortDevice* d = devices_[port];
    return d != nullptr ? d->read_port(port) : kOpenBus;
  }
  void write(std::uint16_t port, std::uint8_t value) {
    if (PortDevice* d = devices_[port]) d->write_port(port, value);
  }

 private:
  std::vector<PortDevice*> devices_;
};

}  // namespace qvn::vpc
