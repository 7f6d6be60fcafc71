// A serial line as the command line names it:
//   sim[:SCENARIO]   the simulated modem (modemsim/scenario.h has SCENARIO)
//   tcp:HOST:PORT    a TCP peer that plays the modem
//   listen:PORT      a TCP peer that connects to 127.0.0.1:PORT
//   /dev/NAME        a host serial device (any path starting with "/")
//   none             no UART at that port
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "modemsim/scenario.h"
#include "vpc/serial/serial_line.h"

namespace qvn::vpc::serial {

struct LineSpec {
  enum class Kind { kNone, kSim, kTcp, kListen, kDevice };
  Kind kind = Kind::kNone;
  std::string text;  // as given
  modemsim::Scenario scenario;
  std::string scenario_text;
  std::string host;
  std::uint16_t port = 0;
  std::filesystem::path device;
};

// Checks the form only; nothing is opened. Sets error (for the user) on failure.
std::optional<LineSpec> parse_line_spec(const std::string& text, std::string& error);

// Opens the line (connects, binds, opens the device); none gives null.
// Throws LineError (socket_line.h) with a message for the user.
std::shared_ptr<SerialLine> open_line(const LineSpec& spec, const std::filesystem::path& lock_dir = "/var/lock");

}  // namespace qvn::vpc::serial
