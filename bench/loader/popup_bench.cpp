// Guest instructions of a pop-up from each medium over a 500 KiB
// foreground: from the hotkey's period key to the dialer's window drawn
// (the foreground waits for a key meanwhile, which costs a few instructions
// a tick), and the loader's resident footprint (deterministic figures).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "vpc/core/virtual_clock.h"
#include "vpc/testing/virtual_pc.h"

namespace {

using qvn::vpc::testing::TempDrive;
using qvn::vpc::testing::VirtualPc;

constexpr double kOneInstruction = 1.0 / static_cast<double>(qvn::vpc::kCyclesPerSecond);
constexpr const char* kWindowDrawn = "F2=Dial    F4=Manual";
constexpr std::uint8_t kAlt = 0x38, kPeriod = 0x34;

struct Medium {
  const char* switches;
  qvn::vpc::drivers::DriverConfig drivers;
};

class LoaderSession {
 public:
  explicit LoaderSession(const Medium& m) {
    drive_.put_dos_program("QVNLOAD.COM");
    drive_.put_dos_program("QVND.000");
    drive_.put_dos_program("FGPROBE.COM");
    std::filesystem::create_directories(drive_.path() / "BOOK");
    for (const auto& e : std::filesystem::directory_iterator(QVN_SAMPLE_BOOK_DIR))
      std::filesystem::copy_file(e.path(), drive_.path() / "BOOK" / e.path().filename());
    qvn::vpc::testing::VirtualPcOptions o;
    o.drives = {{'C', drive_.path()}};
    o.environment = {{"QVNK", "C:\\BOOK"}, {"TEMP", "C:\\"}};
    o.drivers = m.drivers;
    pc_ = std::make_unique<VirtualPc>(o);
    pc_->run_command(std::string("QVNLOAD.COM ") + m.switches);
    loader_segment_ = pc_->vector_segment(0x2F);
    for (const auto& b : pc_->memory_blocks())
      if (b.owner == loader_segment_) footprint_ += (b.paragraphs + 1) * 16u;
    pc_->type("FGPROBE BUSY 500{Enter}");
  }

  // One pop-up: the instructions from the loader's start of work to the
  // window drawn; Esc ends it.
  std::uint64_t popup() {
    auto& m = pc_->machine();
    m.key_press(kAlt);
    m.run_for(0.002);
    const std::uint64_t start = m.instructions_executed();
    m.key_press(kPeriod);
    m.run_for(0.002);
    m.key_release(kPeriod);
    m.run_for(0.002);
    m.key_release(kAlt);
    for (int slice = 0; slice < 20000 && !pc_->screen_contains(kWindowDrawn); ++slice) m.run_for(500 * kOneInstruction);
    const std::uint64_t end = m.instructions_executed();
    pc_->type("{Esc}");
    return end - start;
  }

  std::uint32_t footprint() const { return footprint_; }

 private:
  TempDrive drive_;
  std::unique_ptr<VirtualPc> pc_;
  std::uint16_t loader_segment_ = 0;
  std::uint32_t footprint_ = 0;
};

void run(benchmark::State& state, const Medium& medium) {
  LoaderSession s(medium);
  std::uint64_t total = 0, n = 0;
  for (auto _ : state) {
    total += s.popup();
    ++n;
  }
  state.counters["instructions_to_window"] = benchmark::Counter(static_cast<double>(total) / static_cast<double>(n));
  state.counters["resident_bytes"] = benchmark::Counter(s.footprint());
}

void BM_PopupFromEms(benchmark::State& state) { run(state, {"", {.ems_kb = 2048}}); }
void BM_PopupFromXms(benchmark::State& state) { run(state, {"", {.xms_kb = 2048}}); }
void BM_PopupFromDisk(benchmark::State& state) { run(state, {"", {}}); }

BENCHMARK(BM_PopupFromEms)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopupFromXms)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopupFromDisk)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
