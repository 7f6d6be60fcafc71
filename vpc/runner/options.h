// The command line of qvnpc.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vpc/frontend/key_script.h"
#include "vpc/machine.h"
#include "vpc/serial/line_spec.h"

namespace qvn::vpc::runner {

// Exit statuses of the runner itself; otherwise it exits with the guest's
// last return code.
inline constexpr int kStatusUsage = 2;
inline constexpr int kStatusStillRunning = 3;  // headless: the script ended while a program waits for a key
inline constexpr int kStatusTimedOut = 124;
inline constexpr int kStatusFailed = 125;

inline constexpr double kDefaultHeadlessTimeout = 300;
inline constexpr int kMaxCommandLength = 126;  // the shell's line: 127 bytes with the CR

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RunnerOptions {
  MachineConfig machine;
  bool clock_given = false;
  std::vector<std::string> run_commands;
  // --run commands and --keys scripts, parsed and checked, in the order typed.
  std::vector<frontend::ScriptAction> actions;
  std::optional<std::filesystem::path> screen_file;
  std::optional<std::filesystem::path> attrs_file;
  // What each of COM1-COM4 has plugged in (COM1 the simulated modem unless
  // told otherwise, the others no UART); opened when the run starts.
  std::array<serial::LineSpec, 4> com;
  std::optional<std::filesystem::path> serial_log;
  // Where the UUCP locks of host serial devices go.
  std::filesystem::path lock_dir = "/var/lock";
  bool headless = false;
  double timeout_seconds = 0;  // 0: none
  bool help = false;
};

// Throws UsageError with a message fit for the user.
RunnerOptions parse_options(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace qvn::vpc::runner
