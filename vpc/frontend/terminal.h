// The host terminal as the interactive runner uses it.
#pragma once

#include <string>
#include <string_view>

namespace qvn::vpc::frontend {

class TerminalIo {
 public:
  virtual ~TerminalIo() = default;
  // Bytes typed so far, waiting at most timeout_ms for the first one.
  virtual std::string read(int timeout_ms) = 0;
  virtual void write(std::string_view bytes) = 0;
  // A signal asked the program to end (SIGTERM, SIGHUP, SIGQUIT).
  virtual bool interrupted() const = 0;
  // The window changed size since the last call (SIGWINCH).
  virtual bool take_resized() = 0;
  // Lines and columns of the window (0 when unknown).
  virtual int rows() const = 0;
  virtual int columns() const = 0;
};

// Standard input and output in raw mode on the alternate screen, for the
// object's lifetime. The terminal, its window title included, is put back
// on destruction, on SIGTERM,
// SIGHUP and SIGQUIT (which also end the run), and on a crash.
class RawTerminal final : public TerminalIo {
 public:
  RawTerminal();  // throws std::runtime_error when standard input is not a terminal
  ~RawTerminal() override;
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  std::string read(int timeout_ms) override;
  void write(std::string_view bytes) override;
  bool interrupted() const override;
  bool take_resized() override;
  int rows() const override;
  int columns() const override;
  // The signal that ended the run (SIGHUP when the terminal went away), or 0.
  int stop_signal() const;
};

// No terminal at all: nothing is typed, output goes nowhere (benchmarks).
class NullTerminal final : public TerminalIo {
 public:
  std::string read(int) override { return {}; }
  void write(std::string_view) override {}
  bool interrupted() const override { return false; }
  bool take_resized() override { return false; }
  int rows() const override { return 0; }
  int columns() const override { return 0; }
};

}  // namespace qvn::vpc::frontend
