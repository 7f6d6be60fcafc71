// qvnpc: the virtual PC in a terminal, or headless for scripts and tests.
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "qvn/version.h"
#include "vpc/runner/options.h"
#include "vpc/runner/run.h"

int main(int argc, char** argv) {
  using namespace qvn::vpc::runner;
  // The character set only: it decides how the terminal is drawn.
  std::setlocale(LC_CTYPE, "");
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("qvnpc %s\n", qvn::kVersion);
    return 0;
  }
  try {
    const RunnerOptions options = parse_options(args);
    if (options.help) {
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    }
    return options.headless ? run_headless(options) : run_interactive(options);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "qvnpc: %s\n", e.what());
    return kStatusUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvnpc: %s\n", e.what());
    return kStatusFailed;
  }
}
