// Serves one simulated modem to one TCP client on the loopback address, in
// real time: the modem's clock is the time since the server started.
//
// The byte log has one line per byte, "SECONDS DIR HEX", with SECONDS since
// the start to the microsecond, DIR "in" for a byte from the computer and
// "out" for a byte to it; a dial adds the line "SECONDS dial DIGITS".
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "modemsim/hayes_modem.h"

namespace qvn::tools {

class TcpModemServer {
 public:
  // Binds 127.0.0.1:port (0 for a free one) and listens. Throws
  // std::runtime_error with the system's reason when it cannot.
  TcpModemServer(std::uint16_t port, modemsim::Scenario scenario);
  ~TcpModemServer();
  TcpModemServer(const TcpModemServer&) = delete;
  TcpModemServer& operator=(const TcpModemServer&) = delete;

  std::uint16_t port() const { return port_; }
  void log_to(const std::string& path);

  // Waits for one client and serves it until it closes the connection.
  void serve();

 private:
  modemsim::Time now() const;
  void log(modemsim::Time at, const std::string& what);
  void run_on_dial(const modemsim::Dial& dial);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  modemsim::HayesModem modem_;
  std::chrono::steady_clock::time_point start_;
  std::optional<std::ofstream> log_;
};

}  // namespace qvn::tools
