#include "vpc/runner/run.h"

#include <langinfo.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "vpc/dos/kernel.h"
#include "vpc/frontend/live_session.h"
#include "vpc/frontend/machine_driver.h"
#include "vpc/frontend/screen.h"
#include "vpc/frontend/terminal.h"
#include "vpc/machine.h"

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

}  // namespace

int run_headless(const RunnerOptions& o) {
  auto dumps = open_dumps(o, true);
  Machine machine(o.machine);
  frontend::MachineDriver driver(machine, [&] { dumps->dump(machine); });
  driver.feeder().append(o.actions);
  const bool finished = driver.run_until([&] { return driver.script_settled(); }, o.timeout_seconds);
  dumps->dump(machine);
  if (!finished) {
    std::fprintf(stderr, "qvnpc: timed out: the run had not finished after %g virtual seconds (%s)\n",
                 o.timeout_seconds,
                 driver.feeder().finished() ? "the last program did not ask for a key nor end"
                                            : "keys of the script were still waiting to be typed");
    return kStatusTimedOut;
  }
  return guest_status(machine);
}

int run_interactive(const RunnerOptions& o) {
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
  Machine machine(o.machine);
  frontend::LiveSession::End end;
  {
    frontend::LiveSession session(machine, *terminal, [&] { dumps->dump(machine); }, profile);
    session.queue(o.actions);
    end = session.run(o.timeout_seconds);
  }
  const int ended_by = terminal->stop_signal();
  terminal.reset();
  dumps->dump(machine);
  if (end == frontend::LiveSession::End::kTimedOut) {
    std::fprintf(stderr, "qvnpc: timed out after %g seconds\n", o.timeout_seconds);
    return kStatusTimedOut;
  }
  // As a shell reports a program a signal ended.
  if (ended_by != 0) return 128 + ended_by;
  return guest_status(machine);
}

}  // namespace qvn::vpc::runner
