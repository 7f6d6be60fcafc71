// Instructions of real work in the dialer's pop-up, in a book of 10,000
// contacts (deterministic figures; wall time here measures the virtual PC):
//
// - the pop-up's start: from the entry of run_popup to its first key wait,
//   the window, the files opened, the first contact drawn;
// - every browse key twice: as the first key of a pop-up (the index's node
//   cache holds only what the start read: cold) and as a later key of a
//   long pop-up (warm);
// - one idle poll of the key wait, and the memory QVND.000 keeps.
//
// A key is counted from the keyboard interrupt that puts it into the BIOS
// buffer to the dialer's next key wait (the first INT 16h 01h that finds no
// key), by running the machine one instruction at a time across it: the
// redraw, the key's other scan-code interrupts that fall inside, and nothing
// of the idle polling before or after. The idle poll is the span between two
// such waits.
//
// QVN_KEY_PROFILE=FILE appends the CS:IP of every counted instruction, a
// line each, after a line "-- start", "-- key" or "-- idle" that opens each
// span counted, for finding where the instructions go (the symbols are in
// build/dialer/qvnd.map).
#include <benchmark/benchmark.h>

#include "bench/common/readme_figures.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>

#include "tests/dialer/book_fixture.h"
#include "vpc/core/virtual_clock.h"
#include "vpc/testing/key_instructions.h"
#include "vpc/testing/virtual_pc.h"

namespace {

constexpr int kContacts = 10000;
constexpr double kOneInstruction = 1.0 / static_cast<double>(qvn::vpc::kCyclesPerSecond);
constexpr std::uint8_t kEnter = 0x1C;
constexpr std::uint8_t kStackMark = 0xA5;

struct Key {
  std::uint8_t make;
  bool extended;
};

// The offset of run_popup in QVND.000, from the linker's map.
std::uint16_t run_popup_offset() {
  static const std::uint16_t offset = [] {
    std::ifstream map(QVND_MAP_FILE);
    const std::regex symbol(R"(^\s*([0-9a-f]+)\s+[0-9a-f]+\s+[0-9a-f]+\s+\d+\s+run_popup\(\)\s*$)");
    std::string line;
    std::smatch m;
    while (std::getline(map, line))
      if (std::regex_match(line, m, symbol)) return static_cast<std::uint16_t>(std::stoul(m[1], nullptr, 16));
    throw std::runtime_error("run_popup not in " QVND_MAP_FILE);
  }();
  return offset;
}

class DialerSession {
 public:
  DialerSession() {
    qvn::test::generated_book(kContacts).write(drive_.path() / "BOOK");
    drive_.put_dos_program("QVND.COM");
    qvn::vpc::testing::VirtualPcOptions options;
    options.drives = {{'C', drive_.path()}};
    options.environment = {{"QVNK", "C:\\BOOK"}};
    pc_ = std::make_unique<qvn::vpc::testing::VirtualPc>(options);
  }

  // Starts a pop-up (the dialer by itself) and gives the instructions from
  // run_popup's entry to its first key wait.
  std::uint64_t start_popup() {
    auto& m = pc_->machine();
    pc_->type("QVND");
    m.key_press(kEnter);
    m.key_release(kEnter);
    const std::uint16_t entry = run_popup_offset();
    for (;;) {
      const auto r = m.regs();
      if (r.ip == entry && r.cs == r.ss) break;  // CS is SS is the PSP in a .COM
      if (m.stopped()) throw std::runtime_error("the machine stopped before the pop-up");
      m.run_for(kOneInstruction);
    }
    const std::uint64_t start = m.instructions_executed();
    return next_wait("start") - start;
  }

  void end_popup() { pc_->type("{Esc}"); }

  // Fills the part of the stack below the stack pointer with a mark, then
  // types the script; gives the deepest the stack went meanwhile, in bytes
  // from its top (the end of the dialer's memory block).
  std::uint32_t stack_used(const std::string& script) {
    const auto r = pc_->machine().regs();
    const std::uint32_t base = static_cast<std::uint32_t>(r.ss) << 4;
    const std::uint32_t top = kept_bytes(), bottom = top - QVND_STACK_BYTES;
    for (std::uint32_t a = bottom; a + 2 < r.sp(); ++a) pc_->memory().write8(base + a, kStackMark);
    const std::uint64_t serial_before = pc_->machine().serial_bytes();
    pc_->type(script);
    if (pc_->machine().serial_bytes() == serial_before) throw std::runtime_error("no call was dialled");
    std::uint32_t a = bottom;
    while (a < top && pc_->memory().read8(base + a) == kStackMark) ++a;
    return top - a;
  }

  void type(const std::string& script) { pc_->type(script); }

  // Bytes of the dialer's memory block while it waits for a key.
  std::uint32_t kept_bytes() const {
    const std::uint16_t psp = pc_->machine().regs().ss;
    for (const auto& block : pc_->memory_blocks())
      if (block.segment == psp) return block.paragraphs * 16u;
    return 0;
  }

  // Instructions from the key's arrival in the BIOS buffer to the next wait.
  std::uint64_t key(Key k) {
    mark("key");
    return qvn::vpc::testing::instructions_for_key(*pc_, k.make, k.extended, profile());
  }

  std::uint64_t idle_poll() {
    mark("idle");
    const std::uint64_t first = qvn::vpc::testing::run_to_next_key_wait(*pc_, profile());
    return qvn::vpc::testing::run_to_next_key_wait(*pc_, profile()) - first;
  }

 private:
  std::uint64_t next_wait(const char* what) {
    mark(what);
    return qvn::vpc::testing::run_to_next_key_wait(*pc_, profile());
  }

  void mark(const char* what) {
    if (profile_) std::fprintf(profile_.get(), "-- %s\n", what);
  }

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
  std::unique_ptr<std::FILE, FileCloser> profile_{
      std::getenv("QVN_KEY_PROFILE") ? std::fopen(std::getenv("QVN_KEY_PROFILE"), "a") : nullptr};
  qvn::vpc::testing::TempDrive drive_;
  std::unique_ptr<qvn::vpc::testing::VirtualPc> pc_;
};

// One long pop-up for the warm keys; pop-ups that end after one key for the
// start and the cold keys.
DialerSession& warm_session() {
  static DialerSession s;
  static const bool started = (s.start_popup(), true);
  (void)started;
  return s;
}

DialerSession& cold_session() {
  static DialerSession s;
  return s;
}

void report(benchmark::State& state, std::uint64_t total, std::uint64_t count) {
  state.counters["instructions"] =
      benchmark::Counter(static_cast<double>(total) / static_cast<double>(count ? count : 1));
}

// Counts `measured`; `between`, typed before it and not counted, puts the
// cursor back where the measured key has work to do.
void warm(benchmark::State& state, Key measured, const std::string& between) {
  DialerSession& s = warm_session();
  std::uint64_t total = 0, keys = 0;
  for (auto _ : state) {
    if (!between.empty()) s.type(between);
    total += s.key(measured);
    ++keys;
  }
  report(state, total, keys);
}

void cold(benchmark::State& state, Key measured) {
  DialerSession& s = cold_session();
  std::uint64_t total = 0, keys = 0;
  for (auto _ : state) {
    s.start_popup();
    total += s.key(measured);
    ++keys;
    s.end_popup();
  }
  report(state, total, keys);
}

constexpr std::uint8_t kUp = 0x48, kDown = 0x50, kHome = 0x47, kEnd = 0x4F, kM = 0x32, kOne = 0x02;
constexpr Key kDownKey{kDown, true}, kUpKey{kUp, true}, kHomeKey{kHome, true}, kEndKey{kEnd, true},
    kLetterKey{kM, false}, kIgnoredKey{kOne, false};

void BM_PopupStart(benchmark::State& state) {
  DialerSession& s = cold_session();
  std::uint64_t total = 0, starts = 0;
  for (auto _ : state) {
    total += s.start_popup();
    ++starts;
    s.end_popup();
  }
  report(state, total, starts);
}

void BM_Cold_Down(benchmark::State& state) { cold(state, kDownKey); }
// The first contact is shown: Up finds no entry before it and draws it again.
void BM_Cold_Up(benchmark::State& state) { cold(state, kUpKey); }
void BM_Cold_Home(benchmark::State& state) { cold(state, kHomeKey); }
void BM_Cold_End(benchmark::State& state) { cold(state, kEndKey); }
void BM_Cold_LetterJump(benchmark::State& state) { cold(state, kLetterKey); }
void BM_Cold_IgnoredKey(benchmark::State& state) { cold(state, kIgnoredKey); }

void BM_Warm_Down(benchmark::State& state) { warm(state, kDownKey, ""); }
void BM_Warm_Up(benchmark::State& state) { warm(state, kUpKey, "{Down}{Down}"); }
void BM_Warm_Home(benchmark::State& state) { warm(state, kHomeKey, "{Down}"); }
void BM_Warm_End(benchmark::State& state) { warm(state, kEndKey, "{Home}"); }
void BM_Warm_LetterJump(benchmark::State& state) { warm(state, kLetterKey, "c"); }
// A key the dialer ignores: the redraw alone.
void BM_Warm_IgnoredKey(benchmark::State& state) { warm(state, kIgnoredKey, ""); }

void BM_IdlePoll(benchmark::State& state) {
  DialerSession& s = warm_session();
  std::uint64_t total = 0, polls = 0;
  for (auto _ : state) {
    total += s.idle_poll();
    ++polls;
  }
  report(state, total, polls);
}

// What QVND.000 keeps of memory after start-up: code, data, heap and stack.
void BM_KeptMemory(benchmark::State& state) {
  DialerSession& s = warm_session();
  std::uint32_t bytes = 0;
  for (auto _ : state) bytes = s.kept_bytes();
  state.counters["kept_bytes"] = benchmark::Counter(static_cast<double>(bytes));
}

// The deepest the dialer's stack goes in a pop-up that dials a contact (and
// logs the call), dials a typed number, asks a question, browses and jumps:
// what the stack size must hold, with room for the interrupts and the
// resident programs that run on it.
void BM_StackUsed(benchmark::State& state) {
  DialerSession s;
  s.start_popup();
  std::uint32_t bytes = 0;
  for (auto _ : state) bytes = s.stack_used("{F2}1{Enter}{wait 10}x{F4}5551234{Enter}{wait 10}x{F10}n{End}m{Home}");
  state.counters["stack_bytes"] = benchmark::Counter(static_cast<double>(bytes));
  state.counters["stack_size"] = benchmark::Counter(QVND_STACK_BYTES);
}

BENCHMARK(BM_KeptMemory)->Iterations(1);
BENCHMARK(BM_StackUsed)->Iterations(1);
BENCHMARK(BM_PopupStart)->Iterations(3);
BENCHMARK(BM_Cold_Down)->Iterations(3);
BENCHMARK(BM_Cold_Up)->Iterations(3);
BENCHMARK(BM_Cold_Home)->Iterations(3);
BENCHMARK(BM_Cold_End)->Iterations(3);
BENCHMARK(BM_Cold_LetterJump)->Iterations(3);
BENCHMARK(BM_Cold_IgnoredKey)->Iterations(3);
// A warm key's first iteration warms what a key before it has not: the
// figures are the mean of many.
BENCHMARK(BM_Warm_Down)->Iterations(20);
BENCHMARK(BM_Warm_Up)->Iterations(20);
BENCHMARK(BM_Warm_Home)->Iterations(20);
BENCHMARK(BM_Warm_End)->Iterations(20);
BENCHMARK(BM_Warm_LetterJump)->Iterations(20);
BENCHMARK(BM_Warm_IgnoredKey)->Iterations(20);
BENCHMARK(BM_IdlePoll)->Iterations(20);

// The README's key table and the dialer's memory.
void readme_figures(const qvn::bench::Results& r, qvn::bench::Blocks& out) {
  using qvn::bench::grouped;
  const auto count = [&](const char* run) { return grouped(r.counter(run, "instructions")); };
  const auto key = [&](const char* label, const char* name, const char* goal) {
    return std::vector<std::string>{label, count((std::string("BM_Cold_") + name).c_str()),
                                    count((std::string("BM_Warm_") + name).c_str()), goal};
  };
  out.table("dialer-keys",
            qvn::bench::Table({"", "Cold", "Warm", "Goal"})
                .row({"Pop-up start, `run_popup` to the window drawn", count("BM_PopupStart"), "", "20,000"})
                .row(key("Down", "Down", "5,000; warm 3,000"))
                .row(key("Up (cold: at the first contact)", "Up", "5,000"))
                .row(key("Home", "Home", "5,000"))
                .row(key("End", "End", "5,000"))
                .row(key("Letter jump", "LetterJump", "5,000"))
                .row(key("Ignored key (redraw only)", "IgnoredKey", "5,000"))
                .row({"Idle poll of the key wait", "", count("BM_IdlePoll"), "150"}));
  out.table("dialer-memory",
            qvn::bench::Table({"QVND.000 after start-up", "Bytes", "Limit"})
                .row({"Kept: code, data, heap and stack", grouped(r.counter("BM_KeptMemory", "kept_bytes")),
                      "57,344 (56 KiB)"})
                .row({"Deepest stack use in a dialling pop-up", grouped(r.counter("BM_StackUsed", "stack_bytes")),
                      grouped(r.counter("BM_StackUsed", "stack_size")) + " (the stack)"}));
}

}  // namespace

int main(int argc, char** argv) { return qvn::bench::run_benchmarks(argc, argv, readme_figures); }
