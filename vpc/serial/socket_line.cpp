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
#include <span>

namespace qvn::vpc::serial {
namespace {

std::string error_text(int err) { return std::strerror(err); }

// A serial line moves at most 11,520 bytes a second: the kernel need hold no
// more than a few seconds of them for a peer, so that one that stops reading
// soon fills the line's own queue instead of megabytes of socket buffer.
constexpr int kSocketSendBuffer = 16 * 1024;

// A peer's socket never blocks: the machine's thread writes to it.
void set_up_peer(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketSendBuffer, sizeof kSocketSendBuffer);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

constexpr char kStop = 1;
constexpr char kLook = 2;
// Taking a peer failed for want of descriptors or memory: the listener stays
// readable, so the reader waits this long before it tries again.
constexpr int kAcceptRetryMs = 100;

}  // namespace

std::unique_ptr<SocketLine> SocketLine::connect(const std::string& host, std::uint16_t port, std::size_t queue_bytes) {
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
      set_up_peer(fd);
      return std::unique_ptr<SocketLine>(new SocketLine(fd, -1, name, queue_bytes));
    }
    err = errno;
    ::close(fd);
  }
  throw LineError(name + ": cannot connect: " + error_text(err));
}

std::unique_ptr<SocketLine> SocketLine::listen(std::uint16_t port, std::size_t queue_bytes) {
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
  return std::unique_ptr<SocketLine>(new SocketLine(-1, fd, name, queue_bytes));
}

SocketLine::SocketLine(int connected, int listener, std::string name, std::size_t queue_bytes)
    : name_(std::move(name)), listener_(listener), received_(queue_bytes), sending_(queue_bytes) {
  peer_ = connected;
  if (::pipe2(control_, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (connected >= 0) ::close(connected);
    if (listener >= 0) ::close(listener);
    throw LineError(name_ + ": cannot make a pipe: " + error_text(errno));
  }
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
  // The pipe is non-blocking, but a full one already holds a byte the reader will see.
  (void)::write(control_[1], &kStop, 1);
  thread_.join();
  if (peer_ >= 0) ::close(peer_);
  if (listener_ >= 0) ::close(listener_);
  ::close(control_[0]);
  ::close(control_[1]);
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

void SocketLine::poke() { (void)::write(control_[1], &kLook, 1); }

void SocketLine::reader() {
  for (;;) {
    int peer = -1;
    bool to_send = false;
    {
      const std::lock_guard lock(mutex_);
      peer = peer_;
      to_send = !sending_.empty();
    }
    pollfd p[2] = {{control_[0], POLLIN, 0}, {peer >= 0 ? peer : listener_, POLLIN, 0}};
    if (peer >= 0 && to_send) p[1].events |= POLLOUT;
    const int nfds = (peer >= 0 || listener_ >= 0) ? 2 : 1;
    if (::poll(p, nfds, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[0].revents != 0) {
      char control[64];
      const ssize_t n = ::read(control_[0], control, sizeof control);
      for (ssize_t i = 0; i < n; ++i)
        if (control[i] == kStop) return;
    }
    if (nfds < 2 || p[1].revents == 0) continue;
    if (peer < 0) {
      take_peer();
      continue;
    }
    if (p[1].revents & POLLOUT) send_queued(peer);
    if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) && !receive(peer)) {
      peer_left(peer);
      if (listener_ < 0) return;
    }
  }
}

void SocketLine::take_peer() {
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // The peer stays queued; only the stop request may end the wait.
      pollfd stop{control_[0], POLLIN, 0};
      ::poll(&stop, 1, kAcceptRetryMs);
    }
    return;
  }
  set_up_peer(fd);
  {
    const std::lock_guard lock(mutex_);
    state_ = "connected";
    peer_ = fd;
  }
  wake();
}

bool SocketLine::receive(int peer) {
  std::uint8_t buffer[512];
  const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) return false;
  {
    const std::lock_guard lock(mutex_);
    received_.push(std::span(buffer, static_cast<std::size_t>(n)));
  }
  wake();
  return true;
}

void SocketLine::send_queued(int peer) {
  const std::lock_guard lock(mutex_);
  std::uint8_t buffer[512];
  while (!sending_.empty()) {
    const std::size_t n = sending_.peek(buffer);
    const ssize_t sent = ::send(peer, buffer, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      sending_.discard(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    // The peer has gone (its end shows as readable) or takes no more for now.
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) sending_.clear();
    return;
  }
}

void SocketLine::peer_left(int peer) {
  {
    const std::lock_guard lock(mutex_);
    peer_ = -1;
    ::close(peer);
    sending_.clear();
    state_ = listener_ >= 0 ? "peer left; waiting for a peer on 127.0.0.1:" + std::to_string(local_port_)
                            : "the peer closed the connection";
  }
  wake();
}

bool SocketLine::write(std::uint8_t byte, Cycles) {
  const std::lock_guard lock(mutex_);
  const int peer = peer_;
  // Nobody at the end of the cable: the byte goes nowhere, as on a real one.
  if (peer < 0) return true;
  if (sending_.empty()) {
    const ssize_t sent = ::send(peer, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == 1) return true;
    // A peer that has gone shows in the reader.
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
  }
  if (!sending_.push(byte)) return false;
  if (sending_.size() == 1) poke();
  return true;
}

std::optional<std::uint8_t> SocketLine::read(Cycles) {
  const std::lock_guard lock(mutex_);
  return received_.pop();
}

bool SocketLine::take_overrun() {
  const std::lock_guard lock(mutex_);
  return received_.take_overrun();
}

std::uint8_t SocketLine::inputs() const { return peer_ >= 0 ? kInputCts | kInputDsr | kInputDcd : 0; }

std::string SocketLine::status() const {
  const std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace qvn::vpc::serial
