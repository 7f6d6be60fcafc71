#include "tools/qvnmodem/tcp_modem_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "modemsim/on_dial.h"

namespace qvn::tools {
namespace {

std::runtime_error system_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

TcpModemServer::TcpModemServer(std::uint16_t port, modemsim::Scenario scenario)
    : modem_(std::move(scenario)), start_(std::chrono::steady_clock::now()) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw system_error("socket");
  const int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0) {
    const auto error = system_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    ::close(listener_);
    throw error;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  modem_.set_dial_observer([this](const modemsim::Dial& dial) {
    log(now(), "dial " + dial.digits);
    run_on_dial(dial);
  });
}

TcpModemServer::~TcpModemServer() { ::close(listener_); }

void TcpModemServer::log_to(const std::string& path) {
  log_.emplace(path);
  if (!*log_) throw system_error("cannot write " + path);
}

modemsim::Time TcpModemServer::now() const {
  return std::chrono::duration_cast<modemsim::Time>(std::chrono::steady_clock::now() - start_);
}

void TcpModemServer::log(modemsim::Time at, const std::string& what) {
  if (!log_) return;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.6f ", std::chrono::duration<double>(at).count());
  *log_ << stamp << what << '\n';
  log_->flush();
}

void TcpModemServer::run_on_dial(const modemsim::Dial& dial) {
  const auto& command = modem_.scenario().on_dial;
  if (!command) return;
  if (!modemsim::start_on_dial(*command, dial)) {
    log(now(), "on-dial command could not be started");
    return;
  }
  // Not waited for here: the modem goes on in real time; reaped below.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

void TcpModemServer::serve() {
  const Descriptor client(::accept(listener_, nullptr, nullptr));
  if (client.get() < 0) throw system_error("accept");
  const int one = 1;
  ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (;;) {
    while (auto out = modem_.transmit(now())) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "out %02X", out->byte);
      log(out->at, hex);
      const auto byte = static_cast<char>(out->byte);
      if (::send(client.get(), &byte, 1, MSG_NOSIGNAL) != 1) return;
    }
    const modemsim::Time next = modem_.next_event();
    int timeout_ms = -1;
    if (next != modemsim::kNever) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now()).count();
      timeout_ms = wait < 0 ? 0 : static_cast<int>(wait < 60'000 ? wait : 60'000);
    }
    pollfd p{client.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0 && errno != EINTR) throw system_error("poll");
    if (ready <= 0) continue;
    std::uint8_t buffer[256];
    const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
    if (n <= 0) return;  // the client has gone
    const modemsim::Time at = now();
    for (ssize_t i = 0; i < n; ++i) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "in %02X", buffer[i]);
      log(at, hex);
      modem_.receive(at, buffer[i]);
    }
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
}

}  // namespace qvn::tools
