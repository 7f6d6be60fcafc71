// A pseudo-terminal pair for tests: a serial line or a terminal program
// opens the slave as its device, the test plays the far end on the master.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace qvn::vpc::testing {

class PseudoTerminal {
 public:
  // raw: the pair carries bytes untouched (a modem's line); otherwise it
  // stays as the system makes it (a user's terminal).
  explicit PseudoTerminal(bool raw = true) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master_);
    ::unlockpt(master_);
    slave_ = ::ptsname(master_);
    if (!raw) return;
    termios t{};
    ::tcgetattr(master_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master_, TCSANOW, &t);
  }
  ~PseudoTerminal() { ::close(master_); }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master() const { return master_; }
  const std::string& slave() const { return slave_; }

  // The slave's settings, as a program that opens it finds them.
  termios mode() const {
    termios t{};
    const int probe = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::tcgetattr(probe, &t);
    ::close(probe);
    return t;
  }
  void set_mode(const termios& t) const {
    const int probe = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::tcsetattr(probe, TCSANOW, &t);
    ::close(probe);
  }

 private:
  int master_ = -1;
  std::string slave_;
};

}  // namespace qvn::vpc::testing
