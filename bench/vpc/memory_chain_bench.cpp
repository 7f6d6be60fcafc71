// Host time of one DOS memory allocation (INT 21h 48h's work) on a chain of
// about 9,700 free blocks, each between two taken ones, as a program that
// frees every other block leaves them. Cold: the first allocation on a chain
// just written; warm: the same chain again and again. Only the allocation is
// timed, not the building of the chain. CPU time, the median of five runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "bench/common/readme_figures.h"
#include "vpc/core/guest_memory.h"
#include "vpc/dos/memory_chain.h"

namespace {

using qvn::vpc::GuestMemory;
using qvn::vpc::linear;
using qvn::vpc::dos::MemoryChain;

constexpr std::uint16_t kFirst = 0x0800, kEnd = 0xA000;

// Blocks of one paragraph, taken and free in turn; the last block takes the rest.
void build(GuestMemory& memory) {
  std::uint16_t mcb = kFirst;
  for (int n = 0; mcb + 4 < kEnd; mcb = static_cast<std::uint16_t>(mcb + 2), ++n) {
    memory.write8(linear(mcb, 0), 'M');
    memory.write16(linear(mcb, 1), n % 2 == 0 ? 0x500 : MemoryChain::kFree);
    memory.write16(linear(mcb, 3), 1);
  }
  memory.write8(linear(mcb, 0), 'Z');
  memory.write16(linear(mcb, 1), 0x500);
  memory.write16(linear(mcb, 3), static_cast<std::uint16_t>(kEnd - mcb - 1));
}

// An allocation that fits no block: the whole chain is walked and nothing changes.
void BM_AllocateAmongFreeBlocksCold(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto memory = std::make_unique<GuestMemory>();
    build(*memory);
    MemoryChain chain(*memory, kFirst, kEnd);
    std::uint16_t largest = 0;
    state.ResumeTiming();
    benchmark::DoNotOptimize(chain.allocate(2, 0x600, largest));
  }
}
constexpr int kRuns = 5;
BENCHMARK(BM_AllocateAmongFreeBlocksCold)->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(kRuns);

void BM_AllocateAmongFreeBlocksWarm(benchmark::State& state) {
  auto memory = std::make_unique<GuestMemory>();
  build(*memory);
  MemoryChain chain(*memory, kFirst, kEnd);
  std::uint16_t largest = 0;
  for (auto _ : state) benchmark::DoNotOptimize(chain.allocate(2, 0x600, largest));
  state.counters["free_blocks"] = static_cast<double>((kEnd - kFirst) / 4);
}
BENCHMARK(BM_AllocateAmongFreeBlocksWarm)->Unit(benchmark::kMicrosecond)->Repetitions(kRuns);

void readme_figures(const qvn::bench::Results& results, qvn::bench::Blocks& out) {
  using qvn::bench::fixed;
  using qvn::bench::RunFigures;
  qvn::bench::Table table({"One allocation on " +
                               qvn::bench::grouped(results.counter("BM_AllocateAmongFreeBlocksWarm", "free_blocks")) +
                               " free blocks",
                           "Host CPU time, median of " + std::to_string(kRuns) + " runs", "Range"});
  for (const auto& [run, label] : {std::pair{"BM_AllocateAmongFreeBlocksCold", "Cold (a chain just written)"},
                                   std::pair{"BM_AllocateAmongFreeBlocksWarm", "Warm (the same chain again)"}}) {
    const auto ms = results.values(run, &RunFigures::cpu_seconds);
    const auto [low, high] = std::minmax_element(ms.begin(), ms.end());
    table.row({label, fixed(qvn::bench::median(ms) * 1e3, 2) + " ms",
               fixed(*low * 1e3, 2) + " to " + fixed(*high * 1e3, 2) + " ms"});
  }
  out.table("vpc-memory-chain", table);
}

}  // namespace

int main(int argc, char** argv) { return qvn::bench::run_benchmarks(argc, argv, readme_figures); }
