// A host serial device as the line (`--com1 /dev/ttyUSB0`): a real modem.
//
// The device is opened before the boot, with its UUCP locks taken (see
// uucp_lock.h) under both the name given and the name of the device a link
// leads to (/dev/ttyIAX0 and /dev/pts/3), so that a program that locks
// either name sees the lock, and exclusive use asked of the kernel, and put
// in raw mode at the rate and frame the guest programs into the UART (the
// nearest rate the host has); its settings and exclusive use are given back
// when the line closes. DTR and RTS follow the UART's MCR; CTS, DSR, DCD and RI come
// from the device and show in MSR. A device that cannot report its modem
// lines (a pseudo-terminal) shows CTS and DSR on. A thread of the line's own
// reads the device and watches the lines, and wakes the machine; what the
// guest has not read waits in a bounded queue, beyond which bytes are lost
// as on an overrun. A byte the device's output buffer cannot take is
// dropped, never waited for.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <termios.h>

#include "vpc/serial/byte_queue.h"
#include "vpc/serial/serial_line.h"
#include "vpc/serial/socket_line.h"
#include "vpc/serial/uucp_lock.h"

namespace qvn::vpc::serial {

class HostSerialLine final : public SerialLine {
 public:
  // Throws LineError when the device is missing, locked by another process,
  // not permitted, or not a terminal device.
  explicit HostSerialLine(const std::filesystem::path& device, const std::filesystem::path& lock_dir = "/var/lock");
  ~HostSerialLine() override;
  HostSerialLine(const HostSerialLine&) = delete;
  HostSerialLine& operator=(const HostSerialLine&) = delete;

  bool write(std::uint8_t byte, Cycles now) override;
  std::optional<std::uint8_t> read(Cycles now) override;
  bool take_overrun() override;
  std::uint8_t inputs() const override { return inputs_; }
  void set_outputs(bool dtr, bool rts, Cycles now) override;
  void set_format(const SerialFormat& format) override;
  void set_wake(std::function<void()> wake) override;
  bool needs_real_time() const override { return true; }
  std::string status() const override;
  std::string name() const override { return device_.string(); }

 private:
  void reader();
  std::uint8_t poll_inputs() const;

  std::filesystem::path device_;
  std::vector<std::unique_ptr<UucpLock>> locks_;
  int fd_ = -1;
  termios saved_{};  // the device's settings before the line took it
  int stop_pipe_[2] = {-1, -1};
  bool modem_lines_ = true;  // the device reports its modem lines
  std::atomic<std::uint8_t> inputs_{0};
  std::string format_text_ = "";

  mutable std::mutex mutex_;
  ByteQueue received_;
  std::function<void()> wake_;
  std::thread thread_;
};

}  // namespace qvn::vpc::serial
