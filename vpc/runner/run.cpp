#include "vpc/runner/run.h"

#include <langinfo.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "vpc/dos/kernel.h"
#include "vpc/frontend/idle_watch.h"
#include "vpc/frontend/live_session.h"
#include "vpc/frontend/machine_driver.h"
#include "vpc/frontend/screen.h"
#include "vpc/frontend/terminal.h"
#include "vpc/machine.h"
#include "vpc/runner/stop_signals.h"
#include "vpc/serial/line_spec.h"
#include "vpc/serial/serial_log.h"
#include "vpc/serial/socket_line.h"

namespace qvn::vpc::runner {
namespace {

using frontend::DumpFile;

// Where the dumps of one run go: the files named on the command line, or,
// headless without --screen, standard output.
class DumpSink {
 public:
  DumpSink(const RunnerOptions& o, bool stdout_fallback) {
    if (o.screen_file) screen_.emplace(*o.screen_file);
    if (o.attrs_file) attrs_.emplace(*o.attrs_file);
    to_stdout_ = stdout_fallback && !o.screen_file;
  }

  void dump(const Machine& machine) {
    const auto snapshot = frontend::capture_screen(machine);
    if (screen_) screen_->append(frontend::screen_text_dump(snapshot));
    if (attrs_) attrs_->append(frontend::screen_attr_dump(snapshot));
    if (to_stdout_) {
      if (stdout_dumps_++ > 0) std::cout << frontend::kDumpSeparator;
      std::cout << frontend::screen_text_dump(snapshot) << std::flush;
    }
  }

 private:
  std::optional<DumpFile> screen_;
  std::optional<DumpFile> attrs_;
  bool to_stdout_ = false;
  int stdout_dumps_ = 0;
};

int guest_status(Machine& machine) {
  if (!machine.fault().empty()) {
    std::fprintf(stderr, "qvnpc: the virtual PC stopped: %s\n", machine.fault().c_str());
    return kStatusFailed;
  }
  return machine.stopped() ? machine.exit_code() : machine.dos().last_return_code();
}

std::unique_ptr<DumpSink> open_dumps(const RunnerOptions& o, bool stdout_fallback) {
  try {
    return std::make_unique<DumpSink>(o, stdout_fallback);
  } catch (const std::exception& e) {
    throw UsageError(e.what());
  }
}

// The serial lines of one run, opened before the boot so that a missing,
// locked or refused device is an error before anything starts, and the log.
class SerialSetup {
 public:
  explicit SerialSetup(const RunnerOptions& o) {
    for (std::size_t n = 0; n < o.com.size(); ++n) {
      try {
        lines_[n] = serial::open_line(o.com[n], o.lock_dir);
        // listen:0 takes any free port: the peer needs to know which.
        if (const auto* l = dynamic_cast<const serial::SocketLine*>(lines_[n].get()); l && l->local_port() != 0)
          std::fprintf(stderr, "qvnpc: COM%zu listens on 127.0.0.1:%u\n", n + 1,
                       static_cast<unsigned>(l->local_port()));
      } catch (const serial::LineError& e) {
        throw UsageError("--com" + std::to_string(n + 1) + " " + e.what());
      }
    }
    if (o.serial_log) {
      try {
        log_.emplace(*o.serial_log);
      } catch (const std::exception& e) {
        throw UsageError(e.what());
      }
    }
  }

  void plug_into(MachineConfig& c) const { c.serial_lines = lines_; }
  void watch(Machine& machine) {
    if (log_) machine.set_serial_monitor([this](const serial::SerialByte& b) { log_->add(b); });
  }
  // "COM1 sim: ATDT 5551234 - BUSY - redialling", one for each line.
  std::string status() const {
    std::string s;
    for (std::size_t n = 0; n < lines_.size(); ++n) {
      if (!lines_[n]) continue;
      if (!s.empty()) s += "   ";
      // A simulated line's scenario was the user's own choice; the state is what changes.
      std::string name = lines_[n]->name();
      if (name.starts_with("sim:")) name = "sim";
      s += "COM" + std::to_string(n + 1) + " " + name + ": " + lines_[n]->status();
    }
    return s;
  }

 private:
  std::array<std::shared_ptr<serial::SerialLine>, 4> lines_{};
  std::optional<serial::SerialLogFile> log_;
};

// As a shell reports a program a signal ended.
int signal_status(int sig) { return 128 + sig; }

}  // namespace

int run_headless(const RunnerOptions& o) {
  // Before anything is taken that the way out must give back.
  const StopSignals stops;
  auto dumps = open_dumps(o, true);
  SerialSetup serial(o);
  MachineConfig config = o.machine;
  serial.plug_into(config);
  Machine machine(config);
  serial.watch(machine);
  frontend::MachineDriver driver(machine, [&] { dumps->dump(machine); });
  frontend::IdleWatch idle(machine);
  driver.feeder().append(o.actions);
  // The limit holds in host time too: code the CPU translates slowly cannot stretch it.
  if (o.timeout_seconds > 0) machine.set_host_time_limit(o.timeout_seconds);
  // The script done, the program must also be really idle: not in a call,
  // not waiting out a time-out between its looks at the keyboard.
  const bool finished = driver.run_until(
      [&] { return stops.signal() != 0 || (driver.script_settled() && idle.idle(driver.at_prompt())); },
      o.timeout_seconds);
  dumps->dump(machine);
  if (stops.signal() != 0) return signal_status(stops.signal());
  if (!finished && machine.host_time_up()) {
    std::fprintf(
        stderr,
        "qvnpc: timed out: the run had not finished after %g seconds of host time (%g virtual seconds had passed)\n",
        o.timeout_seconds, machine.virtual_seconds());
    return kStatusTimedOut;
  }
  if (!finished) {
    std::fprintf(stderr, "qvnpc: timed out: the run had not finished after %g virtual seconds (%s)\n",
                 o.timeout_seconds,
                 !driver.feeder().finished() ? "keys of the script were still waiting to be typed"
                 : machine.serial_busy()     ? "a serial line was still at work"
                                             : "the last program did not wait for a key nor end");
    return kStatusTimedOut;
  }
  if (!machine.stopped() && machine.fault().empty() && !driver.at_prompt()) {
    std::fprintf(stderr, "qvnpc: the run ended with a program still running, waiting for a key\n");
    return kStatusStillRunning;
  }
  return guest_status(machine);
}

int run_interactive(const RunnerOptions& o) {
  // Before anything is taken that the way out must give back; while the
  // terminal is raw, its own handlers take the signals.
  const StopSignals stops;
  // The locale's character set, as setlocale(LC_CTYPE, "") in main() chose it.
  const frontend::TerminalProfile profile = frontend::terminal_profile(std::getenv("TERM"), ::nl_langinfo(CODESET));
  if (!profile.refusal.empty()) throw UsageError(profile.refusal);
  auto dumps = open_dumps(o, false);
  std::unique_ptr<frontend::RawTerminal> terminal;
  try {
    terminal = std::make_unique<frontend::RawTerminal>();
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
  SerialSetup serial(o);
  MachineConfig config = o.machine;
  serial.plug_into(config);
  Machine machine(config);
  serial.watch(machine);
  frontend::LiveSession::End end = frontend::LiveSession::End::kQuit;
  if (stops.signal() == 0) {
    frontend::LiveSession session(
        machine, *terminal, [&] { dumps->dump(machine); }, profile);
    session.queue(o.actions);
    session.set_status([&] { return serial.status(); });
    end = session.run(o.timeout_seconds);
  }
  int ended_by = terminal->stop_signal();
  terminal.reset();
  if (ended_by == 0) ended_by = stops.signal();
  dumps->dump(machine);
  if (end == frontend::LiveSession::End::kTimedOut) {
    std::fprintf(stderr, "qvnpc: timed out after %g seconds\n", o.timeout_seconds);
    return kStatusTimedOut;
  }
  if (ended_by != 0) return signal_status(ended_by);
  return guest_status(machine);
}

}  // namespace qvn::vpc::runner
