// The virtual PC's speed: guest instructions per host second in a tight loop
// (and in code that rewrites itself, which the CPU must translate anew at
// every write), and the host time from nothing to the shell's prompt.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "vpc/dos/kernel.h"
#include "vpc/machine.h"

namespace {

using qvn::vpc::BootImage;
using qvn::vpc::Machine;
using qvn::vpc::MachineConfig;

void run_loop(benchmark::State& state, std::vector<std::uint8_t> code) {
  MachineConfig c;
  c.boot_image = BootImage{std::move(code), 0x1000, 0};
  Machine m(c);
  const double seconds = static_cast<double>(state.range(0)) / Machine::kInstructionsPerSecond;
  std::uint64_t total = 0;
  for (auto _ : state) {
    const std::uint64_t before = m.instructions_executed();
    m.run_for(seconds);
    total += m.instructions_executed() - before;
  }
  state.counters["guest_instructions_per_second"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

// 1: dec cx; jnz 1b; jmp 1b
void BM_TightLoop(benchmark::State& state) { run_loop(state, {0x49, 0x75, 0xFD, 0xEB, 0xFB}); }
BENCHMARK(BM_TightLoop)->Arg(20'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1: movb $0x90, 2f; 2: nop; jmp 1b
void BM_CodeThatRewritesItself(benchmark::State& state) {
  run_loop(state, {0xC6, 0x06, 0x05, 0x00, 0x90, 0x90, 0xEB, 0xF8});
}
BENCHMARK(BM_CodeThatRewritesItself)->Arg(300'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartToPrompt(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "qvn_bench_XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    state.SkipWithError("cannot make a temporary folder");
    return;
  }
  for (auto _ : state) {
    MachineConfig c;
    c.drives = {{'C', folder}};
    Machine m(c);
    m.run_for(10, [&m] { return m.dos().shell_waiting_for_input(); });
    if (!m.dos().shell_waiting_for_input()) state.SkipWithError("no prompt");
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StartToPrompt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
