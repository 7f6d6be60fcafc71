// Character devices: what a handle names when it is not a file.
//
// DOS finds a device by its name in any folder and with any extension (CON,
// NUL, AUX, PRN, COM1-COM4, LPT1-LPT3). Every device answers the same four
// requests: read, write, whether input is ready, and its device information
// word (INT 21h 4400h). A new device is one class and one row of the kernel's
// device table.
//
// Only the console reads keys; it takes them from the keyboard BIOS (INT 16h)
// through the kernel's ROM stub, so a request may answer "ask the keyboard
// first" and is then made again with the BIOS's answer.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "vpc/dos/dos_error.h"

namespace qvn::vpc::dos {

// Device information word bits (INT 21h 4400h).
namespace devinfo {
inline constexpr std::uint16_t kStandardInput = 0x0001;
inline constexpr std::uint16_t kStandardOutput = 0x0002;
inline constexpr std::uint16_t kNull = 0x0004;
inline constexpr std::uint16_t kClock = 0x0008;
inline constexpr std::uint16_t kSpecial = 0x0010;  // fast output through INT 29h
inline constexpr std::uint16_t kBinary = 0x0020;
inline constexpr std::uint16_t kNotEof = 0x0040;
inline constexpr std::uint16_t kDevice = 0x0080;
inline constexpr std::uint16_t kCharacterDevice = 0x8000;  // of the driver's attribute word
}  // namespace devinfo

// What a device wants from the keyboard BIOS before it can answer.
enum class KeyboardRequest : std::uint8_t {
  kNone,  // the answer is complete
  kWait,  // wait for a key (calling INT 28h meanwhile) and take it
  kLook,  // only look whether a key waits
};

struct Transfer {
  std::uint16_t count = 0;
  KeyboardRequest ask = KeyboardRequest::kNone;
};

struct Readiness {
  bool ready = false;
  KeyboardRequest ask = KeyboardRequest::kNone;
};

class CharDevice {
 public:
  virtual ~CharDevice() = default;
  virtual std::string name() const = 0;
  virtual std::uint16_t device_info() const = 0;
  // retry: the same request again, after the keyboard BIOS answered.
  virtual Result<Transfer> read(std::span<std::uint8_t> out, bool retry) = 0;
  virtual Result<std::uint16_t> write(std::span<const std::uint8_t> in) = 0;
  virtual Readiness input_ready(bool retry) = 0;
};

// NUL, and every device with nothing behind it: output vanishes, input is at
// its end at once.
class NullDevice : public CharDevice {
 public:
  NullDevice(std::string name, std::uint16_t info) : name_(std::move(name)), info_(info) {}
  std::string name() const override { return name_; }
  std::uint16_t device_info() const override { return info_; }
  Result<Transfer> read(std::span<std::uint8_t>, bool) override { return Transfer{}; }
  Result<std::uint16_t> write(std::span<const std::uint8_t> in) override {
    return static_cast<std::uint16_t>(in.size());
  }
  Readiness input_ready(bool) override { return {true}; }

 private:
  std::string name_;
  std::uint16_t info_;
};

}  // namespace qvn::vpc::dos
