#include "vpc/serial/host_serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>

namespace qvn::vpc::serial {
namespace {

struct Rate {
  std::uint32_t baud;
  speed_t speed;
};
constexpr std::array<Rate, 12> kRates = {{{50, B50},
                                          {110, B110},
                                          {300, B300},
                                          {600, B600},
                                          {1200, B1200},
                                          {2400, B2400},
                                          {4800, B4800},
                                          {9600, B9600},
                                          {19200, B19200},
                                          {38400, B38400},
                                          {57600, B57600},
                                          {115200, B115200}}};

speed_t nearest_speed(std::uint32_t baud, std::uint32_t& chosen) {
  const Rate* best = &kRates[0];
  for (const Rate& r : kRates) {
    const auto d = [&](const Rate& x) { return x.baud > baud ? x.baud - baud : baud - x.baud; };
    if (d(r) < d(*best)) best = &r;
  }
  chosen = best->baud;
  return best->speed;
}

// Polls for input and line changes this often while nothing arrives.
constexpr int kInputPollMs = 20;

}  // namespace

HostSerialLine::HostSerialLine(const std::filesystem::path& device, const std::filesystem::path& lock_dir)
    : device_(device) {
  const std::string what = device.string();
  std::error_code ec;
  if (!std::filesystem::exists(device, ec)) throw LineError(what + ": no such device");
  // Programs lock the device itself or the link they were given: take both.
  std::filesystem::path real = std::filesystem::canonical(device, ec);
  if (ec) real = device;
  std::vector<std::filesystem::path> names{real};
  if (UucpLock::lock_name(device) != UucpLock::lock_name(real)) names.push_back(device);
  for (const auto& name : names) {
    // A lock taken before a refusal goes with the line that was not made.
    auto& lock = locks_.emplace_back(std::make_unique<UucpLock>(name, lock_dir));
    switch (lock->result()) {
      case UucpLock::Result::kLocked:
      case UucpLock::Result::kNoLockDirectory:  // a host without the lock directory: no lock to honour
        break;
      case UucpLock::Result::kHeldByOther:
        throw LineError(what + ": in use: " + lock->detail());
      case UucpLock::Result::kFailed:
        throw LineError(what + ": " + lock->detail());
    }
  }
  fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM)
      throw LineError(what + ": not permitted (" + std::strerror(err) +
                      "); on most systems serial ports belong to the dialout group: sudo usermod -aG dialout $USER, "
                      "then log in again");
    if (err == EBUSY) throw LineError(what + ": in use by another program");
    throw LineError(what + ": cannot open: " + std::strerror(err));
  }
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) {
    ::close(fd_);
    throw LineError(what + ": not a serial device");
  }
  saved_ = t;
  if (::ioctl(fd_, TIOCEXCL) != 0 && errno == EBUSY) {
    ::close(fd_);
    throw LineError(what + ": in use by another program");
  }
  ::cfmakeraw(&t);
  t.c_cflag |= CREAD | CLOCAL;
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, B1200);
  ::cfsetospeed(&t, B1200);
  ::tcsetattr(fd_, TCSANOW, &t);
  int bits = 0;
  modem_lines_ = ::ioctl(fd_, TIOCMGET, &bits) == 0;
  inputs_ = poll_inputs();
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    ::close(fd_);
    throw LineError(what + ": cannot make a pipe");
  }
  thread_ = std::thread([this] { reader(); });
}

HostSerialLine::~HostSerialLine() {
  const char stop = 1;
  (void)::write(stop_pipe_[1], &stop, 1);
  thread_.join();
  // The device as it was found, for the next program that opens it.
  ::tcsetattr(fd_, TCSANOW, &saved_);
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::uint8_t HostSerialLine::poll_inputs() const {
  if (!modem_lines_) return kInputCts | kInputDsr;
  int bits = 0;
  if (::ioctl(fd_, TIOCMGET, &bits) != 0) return inputs_;
  std::uint8_t in = 0;
  if (bits & TIOCM_CTS) in |= kInputCts;
  if (bits & TIOCM_DSR) in |= kInputDsr;
  if (bits & TIOCM_RI) in |= kInputRi;
  if (bits & TIOCM_CD) in |= kInputDcd;
  return in;
}

void HostSerialLine::set_wake(std::function<void()> wake) {
  const std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void HostSerialLine::reader() {
  for (;;) {
    pollfd p[2] = {{stop_pipe_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
    const int n = ::poll(p, 2, kInputPollMs);
    if (n < 0 && errno != EINTR) return;
    if (p[0].revents != 0) return;
    bool changed = false;
    if (n > 0 && (p[1].revents & POLLIN)) {
      std::uint8_t buffer[256];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got > 0) {
        const std::lock_guard lock(mutex_);
        received_.push(std::span(buffer, static_cast<std::size_t>(got)));
        changed = true;
      }
    } else if (n > 0 && (p[1].revents & (POLLHUP | POLLERR))) {
      // The far side of a pseudo-terminal closed: nothing to read until it opens again.
      ::usleep(kInputPollMs * 1000);
    }
    const std::uint8_t in = poll_inputs();
    if (in != inputs_) {
      inputs_ = in;
      changed = true;
    }
    if (changed) {
      std::function<void()> w;
      {
        const std::lock_guard lock(mutex_);
        w = wake_;
      }
      if (w) w();
    }
  }
}

bool HostSerialLine::write(std::uint8_t byte, Cycles) {
  // The UART paces the guest at the line rate, so the device's buffer fills
  // only when the far end holds it (flow control, a stalled pseudo-terminal):
  // then the byte is dropped. A device whose far end closed takes nothing.
  const ssize_t n = ::write(fd_, &byte, 1);
  return n == 1 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

std::optional<std::uint8_t> HostSerialLine::read(Cycles) {
  const std::lock_guard lock(mutex_);
  return received_.pop();
}

bool HostSerialLine::take_overrun() {
  const std::lock_guard lock(mutex_);
  return received_.take_overrun();
}

void HostSerialLine::set_outputs(bool dtr, bool rts, Cycles) {
  if (!modem_lines_) return;
  int dtr_bit = TIOCM_DTR, rts_bit = TIOCM_RTS;
  ::ioctl(fd_, dtr ? TIOCMBIS : TIOCMBIC, &dtr_bit);
  ::ioctl(fd_, rts ? TIOCMBIS : TIOCMBIC, &rts_bit);
}

void HostSerialLine::set_format(const SerialFormat& f) {
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return;
  std::uint32_t chosen = 0;
  const speed_t speed = nearest_speed(f.baud(), chosen);
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[std::clamp(f.data_bits, 5, 8) - 5];
  switch (f.parity) {
    case 'O':
      t.c_cflag |= PARENB | PARODD;
      break;
    case 'E':
      t.c_cflag |= PARENB;
      break;
    case 'M':
      t.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case 'S':
      t.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  if (f.stop_bits == 2) t.c_cflag |= CSTOPB;
  ::tcsetattr(fd_, TCSADRAIN, &t);
  const std::lock_guard lock(mutex_);
  format_text_ = std::to_string(chosen) + " " + std::to_string(f.data_bits) + f.parity + std::to_string(f.stop_bits);
}

std::string HostSerialLine::status() const {
  const std::lock_guard lock(mutex_);
  std::string s = format_text_.empty() ? "open" : format_text_;
  const std::uint8_t in = inputs_;
  if (in & kInputDcd) s += " DCD";
  if (in & kInputRi) s += " RING";
  return s;
}

}  // namespace qvn::vpc::serial
