// Instructions the virtual PC executes from a key press in the dialer's
// pop-up to the redrawn contact, in a book of 10,000 contacts. The count
// runs from the key's arrival until the dialer waits for the next key, so it
// includes the keyboard interrupt and the redraw; it is reported as the
// counter instructions_per_key (wall time here measures the virtual PC).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "tests/dialer/book_fixture.h"
#include "vpc/testing/virtual_pc.h"

namespace {

constexpr int kContacts = 10000;

class DialerSession {
 public:
  DialerSession() {
    qvn::test::generated_book(kContacts).write(drive_.path() / "BOOK");
    drive_.put_dos_program("QVND.000");
    qvn::vpc::testing::VirtualPcOptions options;
    options.drives = {{'C', drive_.path()}};
    options.environment = {{"QVNK", "C:\\BOOK"}};
    pc_ = std::make_unique<qvn::vpc::testing::VirtualPc>(options);
    pc_->type("QVND.000{Enter}");
  }
  std::uint64_t instructions_for(const std::string& script) {
    std::uint64_t before = pc_->machine().instructions_executed();
    pc_->type(script);
    return pc_->machine().instructions_executed() - before;
  }

 private:
  qvn::vpc::testing::TempDrive drive_;
  std::unique_ptr<qvn::vpc::testing::VirtualPc> pc_;
};

DialerSession& session() {
  static DialerSession s;
  return s;
}

// Counts `measured`; `between`, typed before it and not counted, puts the
// cursor back where the measured key has work to do.
void run(benchmark::State& state, const std::string& measured, const std::string& between) {
  DialerSession& s = session();
  std::uint64_t total = 0;
  std::uint64_t keys = 0;
  for (auto _ : state) {
    if (!between.empty()) {
      state.PauseTiming();
      s.instructions_for(between);
      state.ResumeTiming();
    }
    total += s.instructions_for(measured);
    ++keys;
  }
  state.counters["instructions_per_key"] =
      benchmark::Counter(static_cast<double>(total) / static_cast<double>(keys ? keys : 1));
}

void BM_Down(benchmark::State& state) { run(state, "{Down}", ""); }
void BM_End(benchmark::State& state) { run(state, "{End}", "{Home}"); }
void BM_LetterJump(benchmark::State& state) { run(state, "m", "c"); }
// A key the dialer ignores: the keyboard interrupt and the redraw alone.
void BM_IgnoredKey(benchmark::State& state) { run(state, "1", ""); }

BENCHMARK(BM_Down)->Iterations(200);
BENCHMARK(BM_End)->Iterations(50);
BENCHMARK(BM_LetterJump)->Iterations(50);
BENCHMARK(BM_IgnoredKey)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
