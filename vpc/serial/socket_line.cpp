#include "vpc/serial/socket_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace qvn::vpc::serial {
namespace {

std::string error_text(int err) { return std::strerror(err); }

void no_delay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

std::unique_ptr<SocketLine> SocketLine::connect(const std::string& host, std::uint16_t port) {
  const std::string name = "tcp:" + host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
    throw LineError(name + ": cannot find " + host + ": " + ::gai_strerror(rc));
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
  int err = 0;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      no_delay(fd);
      return std::unique_ptr<SocketLine>(new SocketLine(fd, -1, name));
    }
    err = errno;
    ::close(fd);
  }
  throw LineError(name + ": cannot connect: " + error_text(err));
}

std::unique_ptr<SocketLine> SocketLine::listen(std::uint16_t port) {
  const std::string name = "listen:" + std::to_string(port);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw LineError(name + ": cannot make a socket: " + error_text(errno));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
    const int err = errno;
    ::close(fd);
    throw LineError(name + ": cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error_text(err));
  }
  return std::unique_ptr<SocketLine>(new SocketLine(-1, fd, name));
}

SocketLine::SocketLine(int connected, int listener, std::string name) : name_(std::move(name)), listener_(listener) {
  peer_ = connected;
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw LineError(name_ + ": cannot make a pipe: " + error_text(errno));
  if (listener_ >= 0) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    local_port_ = ntohs(a.sin_port);
    state_ = "waiting for a peer on 127.0.0.1:" + std::to_string(local_port_);
  } else {
    state_ = "connected";
  }
  thread_ = std::thread([this] { reader(); });
}

SocketLine::~SocketLine() {
  const char stop = 1;
  (void)::write(stop_pipe_[1], &stop, 1);
  thread_.join();
  if (peer_ >= 0) ::close(peer_);
  for (const int fd : retired_) ::close(fd);
  if (listener_ >= 0) ::close(listener_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

void SocketLine::set_wake(std::function<void()> wake) {
  const std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void SocketLine::wake() {
  std::function<void()> w;
  {
    const std::lock_guard lock(mutex_);
    w = wake_;
  }
  if (w) w();
}

void SocketLine::reader() {
  for (;;) {
    const int peer = peer_;
    pollfd p[2] = {{stop_pipe_[0], POLLIN, 0}, {peer >= 0 ? peer : listener_, POLLIN, 0}};
    const int nfds = (peer >= 0 || listener_ >= 0) ? 2 : 1;
    if (::poll(p, nfds, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[0].revents != 0) return;
    if (nfds < 2 || p[1].revents == 0) continue;
    if (peer < 0) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      no_delay(fd);
      {
        const std::lock_guard lock(mutex_);
        state_ = "connected";
      }
      peer_ = fd;
      wake();
      continue;
    }
    std::uint8_t buffer[512];
    const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The peer has gone; a listening line waits for the next one.
      peer_ = -1;
      ::shutdown(peer, SHUT_RDWR);
      {
        const std::lock_guard lock(mutex_);
        // Closed only at the end, so that a write racing with this never
        // reaches a descriptor that was opened again meanwhile.
        retired_.push_back(peer);
        state_ = listener_ >= 0 ? "peer left; waiting for a peer on 127.0.0.1:" + std::to_string(local_port_)
                                : "the peer closed the connection";
      }
      wake();
      if (listener_ < 0) return;
      continue;
    }
    {
      const std::lock_guard lock(mutex_);
      received_.insert(received_.end(), buffer, buffer + n);
    }
    wake();
  }
}

void SocketLine::write(std::uint8_t byte, Cycles) {
  const int peer = peer_;
  if (peer < 0) return;
  // A peer that has gone shows in the reader; nothing to do here.
  (void)::send(peer, &byte, 1, MSG_NOSIGNAL);
}

std::optional<std::uint8_t> SocketLine::read(Cycles) {
  const std::lock_guard lock(mutex_);
  if (received_.empty()) return std::nullopt;
  const std::uint8_t b = received_.front();
  received_.pop_front();
  return b;
}

std::uint8_t SocketLine::inputs() const { return peer_ >= 0 ? kInputCts | kInputDsr | kInputDcd : 0; }

std::string SocketLine::status() const {
  const std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace qvn::vpc::serial
