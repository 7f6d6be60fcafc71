// DOS error codes (returned in AX with the carry flag set) and the result
// type of the kernel's services.
#pragma once

#include <cstdint>
#include <utility>

namespace qvn::vpc::dos {

enum class DosError : std::uint16_t {
  kNone = 0x00,
  kInvalidFunction = 0x01,
  kFileNotFound = 0x02,
  kPathNotFound = 0x03,
  kTooManyOpenFiles = 0x04,
  kAccessDenied = 0x05,
  kInvalidHandle = 0x06,
  kArenaTrashed = 0x07,
  kNotEnoughMemory = 0x08,
  kInvalidBlock = 0x09,
  kBadEnvironment = 0x0A,
  kBadFormat = 0x0B,
  kInvalidAccess = 0x0C,
  kInvalidData = 0x0D,
  kInvalidDrive = 0x0F,
  kCurrentDirectory = 0x10,
  kNotSameDevice = 0x11,
  kNoMoreFiles = 0x12,
  kWriteFault = 0x1D,
  kReadFault = 0x1E,
  kFileExists = 0x50,
};

// A service's answer: a value, or the error that the caller gets in AX.
template <class T>
struct Result {
  DosError error = DosError::kNone;
  T value{};

  Result(T v) : value(std::move(v)) {}  // NOLINT: a value converts to success
  Result(DosError e) : error(e) {}      // NOLINT: an error converts to failure
  bool ok() const { return error == DosError::kNone; }
};

struct Done {};
using Status = Result<Done>;
inline Status ok() { return Done{}; }

}  // namespace qvn::vpc::dos
