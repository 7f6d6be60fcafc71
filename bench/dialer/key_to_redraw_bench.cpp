// Instructions of real work for a key in the dialer's pop-up, in a book of
// 10,000 contacts, and for one idle poll of its key wait (deterministic
// figures; wall time here measures the virtual PC).
//
// A key is counted from the keyboard interrupt that puts it into the BIOS
// buffer to the dialer's next key wait (the first INT 16h 01h that finds no
// key), by running the machine one instruction at a time across it: the
// redraw, the key's other scan-code interrupts that fall inside, and nothing
// of the idle polling before or after. The idle poll is the span between two
// such waits.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "tests/dialer/book_fixture.h"
#include "vpc/testing/key_instructions.h"
#include "vpc/testing/virtual_pc.h"

namespace {

constexpr int kContacts = 10000;

struct Key {
  std::uint8_t make;
  bool extended;
};

class DialerSession {
 public:
  DialerSession() {
    qvn::test::generated_book(kContacts).write(drive_.path() / "BOOK");
    drive_.put_dos_program("QVND.COM");
    qvn::vpc::testing::VirtualPcOptions options;
    options.drives = {{'C', drive_.path()}};
    options.environment = {{"QVNK", "C:\\BOOK"}};
    pc_ = std::make_unique<qvn::vpc::testing::VirtualPc>(options);
    pc_->type("QVND{Enter}");
  }

  void type(const std::string& script) { pc_->type(script); }

  // Bytes of the dialer's memory block while it waits for a key.
  std::uint32_t kept_bytes() const {
    const std::uint16_t psp = pc_->machine().regs().ss;  // SS is the PSP in a .COM
    for (const auto& block : pc_->memory_blocks())
      if (block.segment == psp) return block.paragraphs * 16u;
    return 0;
  }

  // Instructions from the key's arrival in the BIOS buffer to the next wait.
  std::uint64_t key(Key k) { return qvn::vpc::testing::instructions_for_key(*pc_, k.make, k.extended, profile()); }

  std::uint64_t idle_poll() {
    const std::uint64_t first = qvn::vpc::testing::run_to_next_key_wait(*pc_, profile());
    return qvn::vpc::testing::run_to_next_key_wait(*pc_, profile()) - first;
  }

 private:
  std::function<void()> profile() {
    if (!profile_) return {};
    return [this] {
      const auto r = pc_->machine().regs();
      std::fprintf(profile_.get(), "%04x %04x\n", r.cs, r.ip);
    };
  }

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // QVN_KEY_PROFILE=FILE appends the CS:IP of every counted instruction, a
  // line each, for finding where a key's instructions go.
  std::unique_ptr<std::FILE, FileCloser> profile_{
      std::getenv("QVN_KEY_PROFILE") ? std::fopen(std::getenv("QVN_KEY_PROFILE"), "a") : nullptr};
  qvn::vpc::testing::TempDrive drive_;
  std::unique_ptr<qvn::vpc::testing::VirtualPc> pc_;
};

DialerSession& session() {
  static DialerSession s;
  return s;
}

// Counts `measured`; `between`, typed before it and not counted, puts the
// cursor back where the measured key has work to do.
void run(benchmark::State& state, Key measured, const std::string& between) {
  DialerSession& s = session();
  std::uint64_t total = 0;
  std::uint64_t keys = 0;
  for (auto _ : state) {
    if (!between.empty()) s.type(between);
    total += s.key(measured);
    ++keys;
  }
  state.counters["instructions_per_key"] =
      benchmark::Counter(static_cast<double>(total) / static_cast<double>(keys ? keys : 1));
}

constexpr std::uint8_t kUp = 0x48, kDown = 0x50, kHome = 0x47, kEnd = 0x4F, kM = 0x32, kOne = 0x02;

void BM_Down(benchmark::State& state) { run(state, {kDown, true}, ""); }
void BM_Up(benchmark::State& state) { run(state, {kUp, true}, "{Down}{Down}"); }
void BM_Home(benchmark::State& state) { run(state, {kHome, true}, "{Down}"); }
void BM_End(benchmark::State& state) { run(state, {kEnd, true}, "{Home}"); }
void BM_LetterJump(benchmark::State& state) { run(state, {kM, false}, "c"); }
// A key the dialer ignores: the redraw alone.
void BM_IgnoredKey(benchmark::State& state) { run(state, {kOne, false}, ""); }

void BM_IdlePoll(benchmark::State& state) {
  DialerSession& s = session();
  std::uint64_t total = 0;
  std::uint64_t polls = 0;
  for (auto _ : state) {
    total += s.idle_poll();
    ++polls;
  }
  state.counters["instructions_per_poll"] =
      benchmark::Counter(static_cast<double>(total) / static_cast<double>(polls ? polls : 1));
}

// What QVND.000 keeps of memory after start-up: code, data, heap and stack.
void BM_KeptMemory(benchmark::State& state) {
  DialerSession& s = session();
  std::uint32_t bytes = 0;
  for (auto _ : state) bytes = s.kept_bytes();
  state.counters["kept_bytes"] = benchmark::Counter(static_cast<double>(bytes));
}

BENCHMARK(BM_KeptMemory)->Iterations(1);
BENCHMARK(BM_Down)->Iterations(20);
BENCHMARK(BM_Up)->Iterations(10);
BENCHMARK(BM_Home)->Iterations(10);
BENCHMARK(BM_End)->Iterations(10);
BENCHMARK(BM_LetterJump)->Iterations(10);
BENCHMARK(BM_IgnoredKey)->Iterations(10);
BENCHMARK(BM_IdlePoll)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
