// The `tcp:HOST:PORT` and `listen:PORT` lines: raw bytes both ways over a
// TCP connection, with no negotiation, so that another program can play the
// modem (a null-modem cable over the network speaks the same).
//
// tcp connects before the machine boots and fails at once when nobody
// answers. listen binds 127.0.0.1:PORT before the boot (failing when the
// port is taken) and takes one peer at a time; bytes the guest sends while
// no peer is there are dropped, as on a cable with nothing at its end, and
// after a peer leaves the next one is taken. While a peer is connected the
// line shows CTS, DSR and DCD on.
//
// The peer lives in real time, so the machine's clock must follow it
// (needs_real_time). A thread of the line's own reads the socket and wakes
// the machine; writes go out from the machine's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vpc/serial/serial_line.h"

namespace qvn::vpc::serial {

class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SocketLine final : public SerialLine {
 public:
  // Throws LineError with a message for the user.
  static std::unique_ptr<SocketLine> connect(const std::string& host, std::uint16_t port);
  static std::unique_ptr<SocketLine> listen(std::uint16_t port);
  ~SocketLine() override;
  SocketLine(const SocketLine&) = delete;
  SocketLine& operator=(const SocketLine&) = delete;

  // The port a listening line took (the one asked for, or the system's pick for 0).
  std::uint16_t local_port() const { return local_port_; }

  void write(std::uint8_t byte, Cycles now) override;
  std::optional<std::uint8_t> read(Cycles now) override;
  std::uint8_t inputs() const override;
  void set_wake(std::function<void()> wake) override;
  bool needs_real_time() const override { return true; }
  std::string status() const override;
  std::string name() const override { return name_; }

 private:
  SocketLine(int connected, int listener, std::string name);
  void reader();
  void wake();

  std::string name_;
  int listener_ = -1;
  std::atomic<int> peer_{-1};
  int stop_pipe_[2] = {-1, -1};
  std::uint16_t local_port_ = 0;

  mutable std::mutex mutex_;
  std::deque<std::uint8_t> received_;
  std::function<void()> wake_;
  std::string state_;
  std::vector<int> retired_;  // peers that left
  std::thread thread_;
};

}  // namespace qvn::vpc::serial
