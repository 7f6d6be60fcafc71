// Host CPU time the virtual PC takes in real-time mode while the guest idles
// at the shell prompt: the terminal runner's loop, with no terminal.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "bench/common/readme_figures.h"
#include "vpc/frontend/live_session.h"
#include "vpc/frontend/terminal.h"
#include "vpc/machine.h"

namespace {

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_IdleAtPromptRealTime(benchmark::State& state) {
  const double wall_seconds = static_cast<double>(state.range(0));
  double cpu_total = 0, wall_total = 0;
  for (auto _ : state) {
    std::string folder = (std::filesystem::temp_directory_path() / "qvn_bench_XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
      state.SkipWithError("cannot make a temporary folder");
      return;
    }
    qvn::vpc::MachineConfig config;
    config.clock_mode = qvn::vpc::ClockMode::kRealTime;
    config.drives = {{'C', folder}};
    qvn::vpc::Machine machine(config);
    qvn::vpc::frontend::NullTerminal terminal;
    qvn::vpc::frontend::LiveSession session(machine, terminal);
    // Boot first, so that only the idle prompt is measured.
    session.run(1.0);
    const double cpu0 = process_cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    session.run(wall_seconds);
    cpu_total += process_cpu_seconds() - cpu0;
    wall_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    std::filesystem::remove_all(folder);
  }
  state.counters["cpu_per_wall_second"] = wall_total > 0 ? cpu_total / wall_total : 0;
}
// The share varies with the machine's load: the median of five runs, and their range.
constexpr int kRuns = 5, kSeconds = 3;
BENCHMARK(BM_IdleAtPromptRealTime)
    ->Arg(kSeconds)
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void readme_figures(const qvn::bench::Results& results, qvn::bench::Blocks& out) {
  using qvn::bench::fixed;
  const auto shares = results.values("BM_IdleAtPromptRealTime/" + std::to_string(kSeconds), "cpu_per_wall_second");
  const auto [low, high] = std::minmax_element(shares.begin(), shares.end());
  out.table("vpc-idle",
            qvn::bench::Table({"Idle at the prompt, real-time mode, " + std::to_string(kSeconds) + " s a run",
                               "Median of " + std::to_string(kRuns) + " runs", "Range"})
                .row({"Host CPU seconds a wall-clock second", fixed(qvn::bench::median(shares), 4),
                      fixed(*low, 4) + " to " + fixed(*high, 4)}));
}

}  // namespace

int main(int argc, char** argv) { return qvn::bench::run_benchmarks(argc, argv, readme_figures); }
