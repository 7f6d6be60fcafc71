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
// the machine. Nothing the peer does makes the machine wait or grow: bytes
// for the guest wait in a bounded queue (beyond it they are lost, and the
// UART shows an overrun), and the guest's bytes go out at once when the
// socket takes them, else wait in a bounded queue that the line's thread
// sends as the peer reads; a byte that finds it full is dropped (the serial
// log marks it). A peer's socket is closed when the peer leaves.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "vpc/serial/byte_queue.h"
#include "vpc/serial/serial_line.h"

namespace qvn::vpc::serial {

class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SocketLine final : public SerialLine {
 public:
  // Throws LineError with a message for the user.
  // queue_bytes: what each direction's queue holds.
  static std::unique_ptr<SocketLine> connect(const std::string& host, std::uint16_t port,
                                             std::size_t queue_bytes = ByteQueue::kDefaultCapacity);
  static std::unique_ptr<SocketLine> listen(std::uint16_t port, std::size_t queue_bytes = ByteQueue::kDefaultCapacity);
  ~SocketLine() override;
  SocketLine(const SocketLine&) = delete;
  SocketLine& operator=(const SocketLine&) = delete;

  // The port a listening line took (the one asked for, or the system's pick for 0).
  std::uint16_t local_port() const { return local_port_; }

  bool write(std::uint8_t byte, Cycles now) override;
  std::optional<std::uint8_t> read(Cycles now) override;
  bool take_overrun() override;
  std::uint8_t inputs() const override;
  void set_wake(std::function<void()> wake) override;
  bool needs_real_time() const override { return true; }
  std::string status() const override;
  std::string name() const override { return name_; }

 private:
  SocketLine(int connected, int listener, std::string name, std::size_t queue_bytes);
  void reader();
  void wake();
  void poke();
  // The reader's thread: a new peer, bytes from the peer, room to send, the peer's end.
  void take_peer();
  bool receive(int peer);
  void send_queued(int peer);
  void peer_left(int peer);

  std::string name_;
  int listener_ = -1;
  // The control pipe: a byte tells the reader to stop, or to look at the output queue.
  int control_[2] = {-1, -1};
  std::uint16_t local_port_ = 0;

  mutable std::mutex mutex_;
  // Changed under mutex_, and closed by the reader only under it, so that a
  // write never reaches a descriptor that was opened again meanwhile.
  std::atomic<int> peer_{-1};
  ByteQueue received_;
  ByteQueue sending_;
  std::function<void()> wake_;
  std::string state_;
  std::thread thread_;
};

}  // namespace qvn::vpc::serial
