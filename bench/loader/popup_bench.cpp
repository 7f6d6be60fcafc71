// Guest instructions of a pop-up over a 500 KiB foreground, for each
// medium, counted from the moment the loader starts the pop-up (not the
// foreground's polling while it waits for the tick), in three parts:
//
//   swap_in       the loader saves the foreground and its vector table and
//                 loads the registration table and the dialer's image, up
//                 to the entry call;
//   dialer_start  the entry call to the dialer's window drawn;
//   dialer_close  Esc to the dialer's return (its files and window
//                 closed);
//   swap_back     the dialer's return to the foreground running again.
//
// Beside each swap: the bytes it moved (the loader's own figures of the
// region and the image) and the minimum for that foreground (the region in
// use above the swap base by DOS's memory blocks, the image, one vector
// table each way). The first pop-up is reported apart from the median of the
// later ones.
// Also the loader's resident footprint (its blocks, headers included).
// Figures are deterministic.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/common/readme_figures.h"
#include "vpc/core/virtual_clock.h"
#include "vpc/testing/virtual_pc.h"

namespace {

using qvn::vpc::testing::TempDrive;
using qvn::vpc::testing::VirtualPc;

constexpr double kOneInstruction = 1.0 / static_cast<double>(qvn::vpc::kCyclesPerSecond);
constexpr const char* kWindowDrawn = "F2=Dial    F4=Manual";
constexpr std::uint8_t kAlt = 0x38, kPeriod = 0x34, kEsc = 0x01;
constexpr std::uint32_t kVectorTable = 0x400;
// Instructions between two looks at the guest.
constexpr int kSlice = 5;

// The offset of a symbol of QVNLOAD in its segment, from the link map.
std::uint16_t map_symbol(const std::string& name) {
  std::ifstream map(QVN_LOADER_MAP);
  std::string line;
  while (std::getline(map, line)) {
    std::istringstream in(line);
    std::string address, token, last;
    in >> address;
    while (in >> token) last = token;
    if (last == name) return static_cast<std::uint16_t>(std::stoul(address, nullptr, 16));
  }
  throw std::runtime_error("no symbol " + name + " in " QVN_LOADER_MAP);
}

struct Medium {
  const char* switches;
  qvn::vpc::drivers::DriverConfig drivers;
};

struct Popup {
  std::uint64_t swap_in = 0, dialer_start = 0, dialer_close = 0, swap_back = 0;
  std::uint32_t swap_in_bytes = 0, swap_back_bytes = 0;
  std::uint32_t swap_in_minimum = 0, swap_back_minimum = 0;
};

class LoaderSession {
 public:
  explicit LoaderSession(const Medium& m)
      : popup_active_(map_symbol("popup_active")),
        hotkey_pending_(map_symbol("hotkey_pending")),
        swap_base_(map_symbol("swap_base")),
        base_block_size_(map_symbol("base_block_size")),
        dialer_paragraphs_(map_symbol("dialer_paragraphs")),
        foreground_paragraphs_(map_symbol("foreground_paragraphs")) {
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
    loader_ = pc_->vector_segment(0x2F);
    for (const auto& b : pc_->memory_blocks())
      if (b.owner == loader_) footprint_ += (b.paragraphs + 1) * 16u;
    pc_->type("FGPROBE BUSY 500{Enter}");
  }

  Popup popup() {
    auto& m = pc_->machine();
    Popup p;
    const std::uint32_t region = region_in_use();
    // The keys' interrupts come before the pop-up starts (at a tick) or
    // after it has ended, outside the counts.
    m.key_press(kAlt);
    m.run_for(0.002);
    m.key_press(kPeriod);
    run_until([&] { return word(hotkey_pending_) != 0; });
    m.key_release(kPeriod);
    m.key_release(kAlt);
    const std::uint64_t started = run_until([&] { return word(popup_active_) != 0; });
    const std::uint64_t called = run_until([&] { return block_size() == word(base_block_size_); });
    const std::uint64_t drawn = run_until([&] { return pc_->screen_contains(kWindowDrawn); });
    m.key_press(kEsc);
    const std::uint64_t escaped = m.instructions_executed();
    const std::uint64_t returned = run_until([&] { return block_size() != word(base_block_size_); });
    const std::uint64_t resumed = run_until([&] { return word(popup_active_) == 0; });
    m.key_release(kEsc);
    pc_->settle(5);

    const std::uint32_t dialer = word(dialer_paragraphs_) * 16u;
    const std::uint32_t foreground = word(foreground_paragraphs_) * 16u;
    p.swap_in = called - started;
    p.dialer_start = drawn - called;
    p.dialer_close = returned - escaped;
    p.swap_back = resumed - returned;
    p.swap_in_bytes = foreground + dialer + 2 * kVectorTable;
    p.swap_back_bytes = foreground + kVectorTable;
    p.swap_in_minimum = region + dialer + 2 * kVectorTable;
    p.swap_back_minimum = region + kVectorTable;
    return p;
  }

  std::uint32_t footprint() const { return footprint_; }

 private:
  std::uint16_t word(std::uint16_t offset) {
    return pc_->memory().read16((static_cast<std::uint32_t>(loader_) << 4) + offset);
  }
  std::uint16_t block_size() { return pc_->memory().read16(((static_cast<std::uint32_t>(loader_) - 1) << 4) + 3); }

  // Runs in short slices until done() holds; the instruction count then.
  std::uint64_t run_until(const std::function<bool()>& done) {
    auto& m = pc_->machine();
    for (int slice = 0; slice < 2000000 && !done(); ++slice) m.run_for(kSlice * kOneInstruction);
    return m.instructions_executed();
  }

  // The bytes from the swap base to the end of the memory that programs
  // hold, and the header of a free last block.
  std::uint32_t region_in_use() {
    const std::uint32_t base = word(swap_base_);
    std::uint32_t end = base;
    const auto blocks = pc_->memory_blocks();
    for (const auto& b : blocks)
      if (b.owner != 0 && b.segment + b.paragraphs > end) end = b.segment + b.paragraphs;
    if (!blocks.empty() && blocks.back().owner == 0 && blocks.back().segment > base) ++end;
    return (end - base) * 16;
  }

  TempDrive drive_;
  std::unique_ptr<VirtualPc> pc_;
  std::uint16_t loader_ = 0;
  std::uint32_t footprint_ = 0;
  std::uint16_t popup_active_, hotkey_pending_, swap_base_, base_block_size_, dialer_paragraphs_,
      foreground_paragraphs_;
};

void report(benchmark::State& state, const std::string& prefix, const Popup& p) {
  state.counters[prefix + "swap_in"] = benchmark::Counter(static_cast<double>(p.swap_in));
  state.counters[prefix + "dialer_start"] = benchmark::Counter(static_cast<double>(p.dialer_start));
  state.counters[prefix + "dialer_close"] = benchmark::Counter(static_cast<double>(p.dialer_close));
  state.counters[prefix + "swap_back"] = benchmark::Counter(static_cast<double>(p.swap_back));
  state.counters[prefix + "swap_in_bytes"] = benchmark::Counter(p.swap_in_bytes);
  state.counters[prefix + "swap_in_minimum"] = benchmark::Counter(p.swap_in_minimum);
  state.counters[prefix + "swap_back_bytes"] = benchmark::Counter(p.swap_back_bytes);
  state.counters[prefix + "swap_back_minimum"] = benchmark::Counter(p.swap_back_minimum);
}

// The first pop-up, and the median of each figure over the later ones.
void run(benchmark::State& state, const Medium& medium) {
  LoaderSession s(medium);
  Popup first;
  std::vector<Popup> later;
  bool started = false;
  for (auto _ : state) {
    if (started)
      later.push_back(s.popup());
    else
      first = s.popup();
    started = true;
  }
  Popup typical = later.empty() ? first : later.back();
  const auto median_of = [&](std::uint64_t Popup::*field) {
    std::vector<double> values;
    for (const auto& p : later) values.push_back(static_cast<double>(p.*field));
    return static_cast<std::uint64_t>(std::llround(qvn::bench::median(values)));
  };
  if (!later.empty()) {
    typical.swap_in = median_of(&Popup::swap_in);
    typical.dialer_start = median_of(&Popup::dialer_start);
    typical.dialer_close = median_of(&Popup::dialer_close);
    typical.swap_back = median_of(&Popup::swap_back);
  }
  report(state, "first_", first);
  report(state, "later_", typical);
  state.counters["resident_bytes"] = benchmark::Counter(s.footprint());
}

void BM_PopupFromEms(benchmark::State& state) { run(state, {"", {.ems_kb = 2048}}); }
void BM_PopupFromXms(benchmark::State& state) { run(state, {"", {.xms_kb = 2048}}); }
void BM_PopupFromDisk(benchmark::State& state) { run(state, {"", {}}); }

BENCHMARK(BM_PopupFromEms)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopupFromXms)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PopupFromDisk)->Iterations(5)->Unit(benchmark::kMillisecond);

struct MediumRow {
  const char* run;
  const char* name;
  const char* how;
};
constexpr MediumRow kMedia[] = {
    {"BM_PopupFromEms", "EMS", "a 16 KiB page mapped and copied at a time"},
    {"BM_PopupFromXms", "XMS", "64 KiB moves"},
    {"BM_PopupFromDisk", "Disk swap file", "32 KiB reads and writes; the table back in 16-byte pieces"},
};

void readme_figures(const qvn::bench::Results& results, qvn::bench::Blocks& out) {
  using qvn::bench::grouped;
  qvn::bench::Table popup({"Medium", "Swap in", "Dialer's start", "Dialer's close", "Swap back", "Bytes in (minimum)",
                           "Bytes back (minimum)"});
  qvn::bench::Table footprint({"Medium", "Resident footprint", "Goal"});
  for (const auto& m : kMedia) {
    const auto& r = results.run(m.run);
    // First pop-up / later ones, or one figure where they agree.
    const auto both = [&](const std::string& name, bool merge) {
      const double first = r.counter("first_" + name), later = r.counter("later_" + name);
      return merge && first == later ? grouped(first) : grouped(first) + " / " + grouped(later);
    };
    const auto bytes = [&](const std::string& name) {
      return both(name + "_bytes", true) + " (" + both(name + "_minimum", true) + ")";
    };
    popup.row({std::string(m.name) + " (" + m.how + ")", both("swap_in", false), both("dialer_start", false),
               both("dialer_close", false), both("swap_back", false), bytes("swap_in"), bytes("swap_back")});
    footprint.row({m.name, grouped(r.counter("resident_bytes")) + " bytes", "at most 2,048 bytes"});
  }
  out.table("popup", popup);
  out.table("loader-footprint", footprint);
}

}  // namespace

int main(int argc, char** argv) { return qvn::bench::run_benchmarks(argc, argv, readme_figures); }
