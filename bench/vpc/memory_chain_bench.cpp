// Host time of one DOS memory allocation (INT 21h 48h's work) on a chain of
// about 9,000 free blocks, each between two taken ones, as a program that
// frees every other block leaves them. Cold: the first allocation on a chain
// just written; warm: the same chain again and again. Only the allocation is
// timed, not the building of the chain.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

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
BENCHMARK(BM_AllocateAmongFreeBlocksCold)->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_AllocateAmongFreeBlocksWarm(benchmark::State& state) {
  auto memory = std::make_unique<GuestMemory>();
  build(*memory);
  MemoryChain chain(*memory, kFirst, kEnd);
  std::uint16_t largest = 0;
  for (auto _ : state) benchmark::DoNotOptimize(chain.allocate(2, 0x600, largest));
  state.counters["free_blocks"] = static_cast<double>((kEnd - kFirst) / 4);
}
BENCHMARK(BM_AllocateAmongFreeBlocksWarm)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
