// The two ways qvnpc runs the machine.
#pragma once

#include "vpc/runner/options.h"

namespace qvn::vpc::runner {

// Both return the process's exit status.
int run_headless(const RunnerOptions& options);
int run_interactive(const RunnerOptions& options);

}  // namespace qvn::vpc::runner
