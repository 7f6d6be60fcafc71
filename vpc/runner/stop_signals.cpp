#include "vpc/runner/stop_signals.h"

#include <iterator>

namespace qvn::vpc::runner {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
static_assert(std::size(kSignals) == StopSignals::kCount);

// A handler reaches nothing but a static.
volatile sig_atomic_t g_stop = 0;

void on_stop(int sig) { g_stop = sig; }

}  // namespace

StopSignals::StopSignals() {
  g_stop = 0;
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  for (int n = 0; n < kCount; ++n) ::sigaction(kSignals[n], &sa, &saved_[n]);
}

StopSignals::~StopSignals() {
  for (int n = 0; n < kCount; ++n) ::sigaction(kSignals[n], &saved_[n], nullptr);
}

int StopSignals::signal() const { return g_stop; }

}  // namespace qvn::vpc::runner
