// The host memory a virtual PC takes over many pop-ups: QVNLOAD resident
// from XMS over a 500 KiB foreground, the hotkey, the window drawn, Esc,
// again and again, in a deterministic machine. Reports the process's
// resident set size (VmRSS) before the first pop-up and after each count
// of pop-ups, and its peak (VmHWM): it grows while Unicorn's buffer of
// translated code fills, until the CPU takes a fresh engine.
//
//   vpc_popup_memory_bench [POPUPS]   default 1000
//
// It ends with the README's table of these figures (block vpc-popup-memory).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "bench/common/figure_blocks.h"
#include "vpc/core/virtual_clock.h"
#include "vpc/testing/virtual_pc.h"

namespace {

using qvn::vpc::testing::TempDrive;
using qvn::vpc::testing::VirtualPc;

constexpr double kOneInstruction = 1.0 / static_cast<double>(qvn::vpc::kCyclesPerSecond);
constexpr const char* kWindowDrawn = "F2=Dial    F4=Manual";
constexpr std::uint8_t kAlt = 0x38, kPeriod = 0x34;
constexpr double kGoalMib = 64;

// A field of /proc/self/status, in MiB.
double status_mib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
  return 0;
}

bool popup(VirtualPc& pc) {
  auto& m = pc.machine();
  m.key_press(kAlt);
  m.run_for(0.002);
  m.key_press(kPeriod);
  m.run_for(0.002);
  m.key_release(kPeriod);
  m.run_for(0.002);
  m.key_release(kAlt);
  for (int slice = 0; slice < 20000 && !pc.screen_contains(kWindowDrawn); ++slice) m.run_for(500 * kOneInstruction);
  const bool drawn = pc.screen_contains(kWindowDrawn);
  pc.type("{Esc}");
  return drawn;
}

}  // namespace

int main(int argc, char** argv) {
  const int popups = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  TempDrive drive;
  drive.put_dos_program("QVNLOAD.COM");
  drive.put_dos_program("QVND.000");
  drive.put_dos_program("FGPROBE.COM");
  std::filesystem::create_directories(drive.path() / "BOOK");
  for (const auto& e : std::filesystem::directory_iterator(QVN_SAMPLE_BOOK_DIR))
    std::filesystem::copy_file(e.path(), drive.path() / "BOOK" / e.path().filename());
  qvn::vpc::testing::VirtualPcOptions o;
  o.drives = {{'C', drive.path()}};
  o.environment = {{"QVNK", "C:\\BOOK"}, {"TEMP", "C:\\"}};
  o.drivers.xms_kb = 2048;
  auto pc = std::make_unique<VirtualPc>(o);
  pc->run_command("QVNLOAD.COM");
  pc->type("FGPROBE BUSY 500{Enter}");
  std::printf("%8s %10s %10s %8s\n", "pop-ups", "RSS MiB", "peak MiB", "engines");
  const double before = status_mib("VmRSS");
  std::printf("%8d %10.1f %10.1f %8d\n", 0, before, status_mib("VmHWM"), pc->machine().cpu_engines());
  double after_first = 0, lowest = 1e9, highest = 0;
  for (int n = 1; n <= popups; ++n) {
    if (!popup(*pc)) {
      std::printf("pop-up %d: the window was not drawn\n", n);
      return 1;
    }
    if (n == 1 || n == 10 || n % 50 == 0 || n == popups) {
      const double rss = status_mib("VmRSS");
      if (n == 1) after_first = rss;
      lowest = std::min(lowest, rss);
      highest = std::max(highest, rss);
      std::printf("%8d %10.1f %10.1f %8d\n", n, rss, status_mib("VmHWM"), pc->machine().cpu_engines());
    }
  }
  using qvn::bench::fixed;
  using qvn::bench::grouped;
  const auto mib = [](double v) { return fixed(v, 1) + " MiB"; };
  qvn::bench::Table table({"Host memory over " + grouped(popups) + " pop-ups (XMS)", "Measured", "Goal"});
  table.row({"Resident before the first pop-up", mib(before), ""})
      .row({"Resident after the first", mib(after_first), ""})
      .row({"Resident at the counts reported (1, 10, every 50th)", mib(lowest) + " to " + mib(highest), "flat"})
      .row({"Peak resident (VmHWM)", mib(status_mib("VmHWM")), "at most " + fixed(kGoalMib, 0) + " MiB"})
      .row({"CPU engines taken", grouped(pc->machine().cpu_engines()), ""});
  qvn::bench::Blocks blocks;
  blocks.table("vpc-popup-memory", table);
  std::fflush(stdout);
  blocks.print(std::cout);
  return 0;
}
