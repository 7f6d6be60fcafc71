// Instructions of real work for a key on QVNEDIT's list screen, in a book of
// 10,000 contacts (deterministic figures; wall time here measures the
// virtual PC).
//
// A key is counted as the dialer's keys are (vpc/testing/key_instructions.h):
// from the keyboard interrupt that puts it into the BIOS buffer to the
// editor's next key wait, one instruction at a time. Cold: the first
// such key in a freshly started editor, whose node cache holds only what the
// first page needed. Warm: the same key again and again, the moves before
// each typed but not counted.
//
// It ends with the README's table of these figures (block editor-list-keys).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "bench/common/readme_figures.h"
#include "tests/dialer/book_fixture.h"
#include "vpc/testing/key_instructions.h"
#include "vpc/testing/virtual_pc.h"

namespace {

constexpr int kContacts = 10000;

struct Key {
  std::uint8_t make;
  bool extended;
};

class EditorSession {
 public:
  EditorSession() {
    qvn::test::generated_book(kContacts).write(drive_.path() / "BOOK");
    drive_.put_dos_program("QVNEDIT.COM");
    qvn::vpc::testing::VirtualPcOptions options;
    options.drives = {{'C', drive_.path()}};
    pc_ = std::make_unique<qvn::vpc::testing::VirtualPc>(options);
    pc_->type("QVNEDIT BOOK{Enter}");
  }

  void type(const std::string& script) { pc_->type(script); }

  // Bytes of the editor's memory block while it waits for a key.
  std::uint32_t kept_bytes() const {
    const std::uint16_t psp = pc_->machine().regs().ss;  // SS is the PSP in a .COM
    for (const auto& block : pc_->memory_blocks())
      if (block.segment == psp) return block.paragraphs * 16u;
    return 0;
  }

  std::uint64_t key(Key k) { return qvn::vpc::testing::instructions_for_key(*pc_, k.make, k.extended); }

 private:
  qvn::vpc::testing::TempDrive drive_;
  std::unique_ptr<qvn::vpc::testing::VirtualPc> pc_;
};

EditorSession& warm_session() {
  static EditorSession s;
  return s;
}

constexpr std::uint8_t kUp = 0x48, kDown = 0x50, kPgUp = 0x49, kPgDn = 0x51, kHome = 0x47, kEnd = 0x4F,
                       kM = 0x32, kTab = 0x0F;

const std::string kToBottomRow = "{Home}" + [] {
  std::string keys;
  for (int i = 0; i < 18; ++i) keys += "{Down}";
  return keys;
}();

// `before` puts the chosen row where the measured key has its work to do.
void run(benchmark::State& state, Key measured, const std::string& before, bool cold) {
  std::uint64_t total = 0, keys = 0;
  for (auto _ : state) {
    std::unique_ptr<EditorSession> fresh;
    if (cold) {
      state.PauseTiming();
      fresh = std::make_unique<EditorSession>();
      state.ResumeTiming();
    }
    EditorSession& s = cold ? *fresh : warm_session();
    if (!before.empty()) s.type(before);
    total += s.key(measured);
    ++keys;
  }
  state.counters["instructions_per_key"] =
      benchmark::Counter(static_cast<double>(total) / static_cast<double>(keys ? keys : 1));
}

#define LIST_KEY(name, key, before)                                                          \
  void BM_##name##_Cold(benchmark::State& state) { run(state, key, before, true); }          \
  void BM_##name##_Warm(benchmark::State& state) { run(state, key, before, false); }         \
  BENCHMARK(BM_##name##_Cold)->Iterations(1);                                                \
  BENCHMARK(BM_##name##_Warm)->Iterations(10);

// Down inside the page moves the highlight; at the bottom row it scrolls.
LIST_KEY(DownInPage, (Key{kDown, true}), "{Home}")
LIST_KEY(DownScrolling, (Key{kDown, true}), kToBottomRow)
LIST_KEY(UpInPage, (Key{kUp, true}), "{Home}{Down}")
LIST_KEY(PgDn, (Key{kPgDn, true}), "{Home}")
LIST_KEY(PgUp, (Key{kPgUp, true}), "{Home}{PgDn}{PgDn}")
LIST_KEY(Home, (Key{kHome, true}), "{End}")
LIST_KEY(End, (Key{kEnd, true}), "{Home}")
LIST_KEY(LetterJump, (Key{kM, false}), "{Home}")
LIST_KEY(TabToCompanyOrder, (Key{kTab, false}), "")

// What QVNEDIT.COM keeps of memory: code, data, heap and stack.
void BM_KeptMemory(benchmark::State& state) {
  std::uint32_t bytes = 0;
  for (auto _ : state) bytes = warm_session().kept_bytes();
  state.counters["kept_bytes"] = benchmark::Counter(static_cast<double>(bytes));
}
BENCHMARK(BM_KeptMemory)->Iterations(1);

constexpr double kGoal = 100000;  // instructions: 20 ms on a 386 doing 5 million a second

void readme_figures(const qvn::bench::Results& r, qvn::bench::Blocks& out) {
  using qvn::bench::grouped;
  static constexpr std::pair<const char*, const char*> kKeys[] = {
      {"DownInPage", "Down inside the page"},
      {"DownScrolling", "Down at the bottom row (one row scrolls in)"},
      {"UpInPage", "Up inside the page"},
      {"PgDn", "PgDn"},
      {"PgUp", "PgUp"},
      {"Home", "Home"},
      {"End", "End"},
      {"LetterJump", "Letter jump"},
      {"TabToCompanyOrder", "Tab (to company order)"},
  };
  qvn::bench::Table table({"Key", "Cold", "Warm", "Goal"});
  for (const auto& [name, label] : kKeys) {
    const std::string run = std::string("BM_") + name;
    table.row({label, grouped(r.counter(run + "_Cold", "instructions_per_key")),
               grouped(r.counter(run + "_Warm", "instructions_per_key")), "at most " + grouped(kGoal)});
  }
  out.text("editor-list-keys", table.markdown() + "\nQVNEDIT keeps " +
                                   grouped(r.counter("BM_KeptMemory", "kept_bytes")) +
                                   " bytes of memory while it waits for a key.\n");
}

}  // namespace

int main(int argc, char** argv) { return qvn::bench::run_benchmarks(argc, argv, readme_figures); }
