// The CPU engine alone, without the virtual PC: what one guest store costs
// in Unicorn 2.0.1, the engine the virtual PC runs on. Three loops of four
// instructions in 16-bit mode, 1 MiB of RAM mapped from host memory as the
// virtual PC maps it, no hook of any kind:
//
//   LOAD   mov ax,[bx] / inc ax / mov si,ax  / loop   (no store)
//   STORE  mov ax,[bx] / inc ax / mov [bx],ax / loop  (BX on a page without code)
//   SMC    the same, BX on the code's own page, past its end
//
// Every loop runs 64 times 65,536 rounds, after a first run that translates
// it; the figures are the median of 7 runs. A store to RAM takes the engine's
// slow path each time, because Unicorn 2.0.1 never marks a page as written
// (its dirty-memory tracking always reports a page clean): the store looks
// for translated code to throw away on every write, page with code or not.
//
//   build/bench/vpc/vpc_unicorn_store_bench
//
// It ends with the README's table (block vpc-unicorn-stores).
#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/readme_figures.h"

namespace {

constexpr std::uint32_t kMemory = 0x100000;
constexpr std::uint32_t kCode = 0x1000;
constexpr std::uint32_t kOtherPage = 0x8000;
constexpr int kOuterRounds = 64;
constexpr double kInstructions = kOuterRounds * 65536.0 * 4;

enum class Loop { kLoad, kStore, kStoreOnCodePage };

struct EngineClose {
  void operator()(uc_engine* uc) const { uc_close(uc); }
};

class BareEngine {
 public:
  explicit BareEngine(Loop loop) : memory_(kMemory) {
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) throw std::runtime_error("uc_open");
    uc_.reset(uc);
    if (uc_mem_map_ptr(uc, 0, kMemory, UC_PROT_ALL, memory_.data()) != UC_ERR_OK)
      throw std::runtime_error("uc_mem_map_ptr");
    const std::uint16_t data = loop == Loop::kStoreOnCodePage ? kCode + 0x100 : kOtherPage;
    const std::uint8_t store_or_move[2] = {0x89, static_cast<std::uint8_t>(loop == Loop::kLoad ? 0xC6 : 0x07)};
    // mov bx,data / mov dx,64 / o: mov cx,0 / l: mov ax,[bx] / inc ax /
    // mov [bx],ax or mov si,ax / loop l / dec dx / jnz o / hlt
    const std::array<std::uint8_t, 20> code = {0xBB, static_cast<std::uint8_t>(data), static_cast<std::uint8_t>(data >> 8),
                                               0xBA, kOuterRounds, 0x00, 0xB9, 0x00, 0x00, 0x8B, 0x07, 0x40,
                                               store_or_move[0], store_or_move[1], 0xE2, 0xF9, 0x4A, 0x75, 0xF2, 0xF4};
    std::copy(code.begin(), code.end(), memory_.begin() + kCode);
    end_ = kCode + code.size() - 1;
  }

  void run() {
    if (uc_emu_start(uc_.get(), kCode, end_, 0, 0) != UC_ERR_OK) throw std::runtime_error("uc_emu_start");
  }

 private:
  std::vector<std::uint8_t> memory_;
  std::unique_ptr<uc_engine, EngineClose> uc_;
  std::uint64_t end_ = 0;
};

void BM_Loop(benchmark::State& state) {
  BareEngine engine(static_cast<Loop>(state.range(0)));
  engine.run();  // the translation, left out
  for (auto _ : state) engine.run();
  state.counters["instructions_per_second"] =
      benchmark::Counter(kInstructions * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Loop)
    ->Arg(static_cast<int>(Loop::kLoad))
    ->Arg(static_cast<int>(Loop::kStore))
    ->Arg(static_cast<int>(Loop::kStoreOnCodePage))
    ->Iterations(1)
    ->Repetitions(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void readme_figures(const qvn::bench::Results& results, qvn::bench::Blocks& out) {
  using qvn::bench::fixed;
  const auto rate = [&](Loop loop) {
    return qvn::bench::median(
               results.values("BM_Loop/" + std::to_string(static_cast<int>(loop)), "instructions_per_second")) /
           1e6;
  };
  const double load = rate(Loop::kLoad), store = rate(Loop::kStore), smc = rate(Loop::kStoreOnCodePage);
  // Each round of a loop is four instructions; the store rounds differ from
  // the load rounds in the one store alone.
  const auto store_ns = [&](double with_store) { return 4e3 / with_store - 4e3 / load; };
  // The speed benchmark's MIXED step: 24 instructions, 13 of them stores.
  // Even if its other work cost no more than the load loop's, the stores
  // alone bound it.
  const double mixed_ceiling = 24e3 / (13 * store_ns(store) + 24 * 1e3 / load);
  out.table("vpc-unicorn-stores",
            qvn::bench::Table({"Unicorn 2.0.1 alone, 16-bit, no hooks", "M instructions/s", "One store costs"})
                .row({"Load, add, register move, loop (no store)", fixed(load, 1), ""})
                .row({"Load, add, store, loop: a page without code", fixed(store, 1), fixed(store_ns(store), 0) + " ns"})
                .row({"Load, add, store, loop: the code's own page", fixed(smc, 1), fixed(store_ns(smc), 0) + " ns"})
                .row({"Ceiling for MIXED (13 stores in 24 instructions)", fixed(mixed_ceiling, 1), ""}));
}

}  // namespace

int main(int argc, char** argv) { return qvn::bench::run_benchmarks(argc, argv, readme_figures); }
