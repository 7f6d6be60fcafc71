// SIGTERM, SIGINT, SIGHUP and SIGQUIT (as timeout(1), CI, Ctrl-C or a closed
// terminal send them) end a run cleanly in every mode: the handler only
// notes the signal, the run loop sees it between two slices of the machine,
// and the run then ends as any other does, so that everything it holds is
// given back on the way out (the serial lines' locks and devices, the
// terminal); qvnpc then exits with 128 + the signal's number, as a shell
// reports a program a signal ended.
//
// While a terminal is in raw mode, its own handlers (vpc/frontend/terminal.h)
// stand in for these, and put them back when it closes.
#pragma once

#include <csignal>

namespace qvn::vpc::runner {

class StopSignals {
 public:
  StopSignals();   // installs the handlers; one object at a time
  ~StopSignals();  // puts back the ones it replaced
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal that asked the run to end, or 0.
  int signal() const;

  static constexpr int kCount = 4;  // signals handled

 private:
  struct sigaction saved_[kCount] = {};
};

}  // namespace qvn::vpc::runner
