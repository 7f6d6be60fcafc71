// The virtual PC's speed beside DOSBox 0.74's normal core, on the same
// programs in the same run: guest code of the usual kind (mixed.S, in
// instructions a second), the same without writes to memory (registers.S)
// and REP MOVSD (rep_movsd.S, in iterations a second), in a deterministic
// and in a real-time machine. DOSBox runs with a fixed count of cycles far
// above what it can reach, so that it runs flat out (its "max" setting,
// which throttles, gave about 60% of that here).
//
// Each program runs under DOS as a .COM with 0, R/2 and R rounds of its
// work, the three runs taking turns, several times; each figure is a median.
// The work is what the runs differ by: R/2 less 0 is the cold figure (the
// first half, in which the code is translated the first time), R less R/2
// the warm one. Booting, starting the program and ending it cancel out, in
// DOSBox as in the virtual PC, so only the named work is counted.
//
//   vpc_speed_bench [TIMES]   TIMES runs of each (default 3)
//
// DOSBox's runs are left out, with a note, where no dosbox is installed.
// It ends with the README's table of these figures (block vpc-speed).
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/common/figure_blocks.h"
#include "mixed_labels.h"
#include "registers_labels.h"
#include "rep_movsd_labels.h"
#include "vpc/machine.h"

extern "C" const unsigned char qvn_bench_mixed[], qvn_bench_mixed_end[];
extern "C" const unsigned char qvn_bench_registers[], qvn_bench_registers_end[];
extern "C" const unsigned char qvn_bench_rep_movsd[], qvn_bench_rep_movsd_end[];

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Program {
  const char* name;  // the .COM's name
  const char* unit;
  const char* readme_label;
  std::vector<std::uint8_t> image;
  std::uint16_t rounds_at;        // offset of the word in the file
  double work_per_round;          // instructions or iterations
  std::uint16_t rounds;           // R, even
};

std::vector<std::uint8_t> with_rounds(const Program& p, std::uint16_t rounds) {
  std::vector<std::uint8_t> image = p.image;
  image[p.rounds_at] = static_cast<std::uint8_t>(rounds);
  image[p.rounds_at + 1u] = static_cast<std::uint8_t>(rounds >> 8);
  return image;
}

class Folder {
 public:
  Folder() {
    std::string path = (fs::temp_directory_path() / "qvn_speed_XXXXXX").string();
    if (!::mkdtemp(path.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = path;
  }
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  void put(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(path_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fs::path path_;
};

// Seconds from a machine's power-on to the shell's end after the program.
double run_in_vpc(const Folder& folder, const Program& p, qvn::vpc::ClockMode mode) {
  const auto start = Clock::now();
  qvn::vpc::MachineConfig c;
  c.clock_mode = mode;
  c.drives = {{'C', folder.path()}};
  c.startup_commands = {p.name, "EXIT"};
  qvn::vpc::Machine m(c);
  m.run_for(1e6);
  if (!m.stopped() || !m.fault().empty()) throw std::runtime_error(std::string(p.name) + " did not end: " + m.fault());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool have_dosbox() { return std::system("command -v dosbox >/dev/null 2>&1") == 0; }

// Seconds from DOSBox's start to its end after the program, headless.
double run_in_dosbox(const Folder& folder, const Program& p) {
  const fs::path conf = folder.path() / "speed.conf";
  std::ofstream(conf) << "[sdl]\noutput=surface\n[cpu]\ncore=normal\ncycles=fixed 1000000\n[dos]\nxms=false\nems=false\n"
                         "[autoexec]\nmount c " << folder.path().string() << "\nc:\n" << p.name << "\nexit\n";
  const std::string command = "HOME=" + folder.path().string() +
                              " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy dosbox -conf " + conf.string() +
                              " -noconsole >/dev/null 2>&1";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("dosbox failed");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using qvn::bench::median;

struct Figures {
  double cold = 0, warm = 0;  // millions a second
  double warm_low = 0, warm_high = 0;
};

Figures measure(const Program& p, int times, const std::function<double(const Folder&)>& run) {
  const std::uint16_t half = p.rounds / 2;
  const double work = p.work_per_round * half / 1e6;
  std::vector<double> t0, th, tr, warm;
  const std::uint16_t counts[] = {0, half, static_cast<std::uint16_t>(2 * half)};
  for (int i = 0; i < times; ++i) {
    double t[3];
    for (int k = 0; k < 3; ++k) {
      Folder folder;
      folder.put(p.name + std::string(".COM"), with_rounds(p, counts[k]));
      t[k] = run(folder);
    }
    t0.push_back(t[0]);
    th.push_back(t[1]);
    tr.push_back(t[2]);
    warm.push_back(work / (t[2] - t[1]));
  }
  Figures f;
  f.cold = work / (median(th) - median(t0));
  f.warm = work / (median(tr) - median(th));
  f.warm_low = *std::min_element(warm.begin(), warm.end());
  f.warm_high = *std::max_element(warm.begin(), warm.end());
  return f;
}

void print(const char* program, const char* unit, const char* engine, const Figures& f) {
  std::printf("%-8s %-26s %-22s %10.1f %10.1f   (%.1f-%.1f)\n", program, unit, engine, f.cold, f.warm, f.warm_low,
              f.warm_high);
}

// Rates as the README writes them: instructions with a decimal, the far
// larger REP MOVSD rates whole.
std::string rate(const Program& p, double value) {
  return std::string_view(p.unit).find("iterations") != std::string_view::npos ? qvn::bench::grouped(value)
                                                                                : qvn::bench::fixed(value, 1);
}

std::string cell(const Program& p, const Figures& f) {
  return rate(p, f.cold) + " / " + rate(p, f.warm) + " (" + rate(p, f.warm_low) + "-" + rate(p, f.warm_high) + ")";
}

struct Measured {
  const Program* program;
  Figures deterministic, real_time;
  std::optional<Figures> dosbox;
};

void print_readme_figures(const std::vector<Measured>& all, int times) {
  using qvn::bench::significant;
  qvn::bench::Table table({"Program", "virtual PC, deterministic (cold / warm)", "virtual PC, real time (cold / warm)",
                           "DOSBox normal core (cold / warm)"});
  std::string ratios;
  for (const Measured& m : all) {
    table.row({m.program->readme_label, cell(*m.program, m.deterministic), cell(*m.program, m.real_time),
               m.dosbox ? cell(*m.program, *m.dosbox) : "not installed"});
    if (m.dosbox)
      ratios += std::string(ratios.empty() ? "" : "; ") + m.program->name + " " +
                significant(m.deterministic.warm / m.dosbox->warm) + " deterministic, " +
                significant(m.real_time.warm / m.dosbox->warm) + " real time";
  }
  std::string text = table.markdown() + "\nMillions a second, the median of " + std::to_string(times) +
                     " runs each; the warm range in brackets.";
  if (!ratios.empty()) text += " The virtual PC's warm rate over DOSBox's: " + ratios + ".";
  qvn::bench::Blocks blocks;
  blocks.text("vpc-speed", text + "\n");
  std::fflush(stdout);
  blocks.print(std::cout);
}

}  // namespace

int main(int argc, char** argv) {
  const int times = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const Program programs[] = {
      {"MIXED", "M instructions/s", "MIXED, instructions",
       std::vector<std::uint8_t>(qvn_bench_mixed, qvn_bench_mixed_end),
       static_cast<std::uint16_t>(qvn::bench::mixed::kRounds - 0x100), 1 + 1000 * 24 + 2, 3000},
      {"REGS", "M instructions/s", "REGS, instructions",
       std::vector<std::uint8_t>(qvn_bench_registers, qvn_bench_registers_end),
       static_cast<std::uint16_t>(qvn::bench::registers::kRounds - 0x100), 1 + 1000 * 10 + 2, 24000},
      {"MOVSD", "M REP MOVSD iterations/s", "MOVSD, iterations",
       std::vector<std::uint8_t>(qvn_bench_rep_movsd, qvn_bench_rep_movsd_end),
       static_cast<std::uint16_t>(qvn::bench::rep_movsd::kRounds - 0x100), 16384, 20000},
  };
  const bool dosbox = have_dosbox();
  std::printf("%-8s %-26s %-22s %10s %10s   %s\n", "program", "unit", "engine", "cold", "warm", "(warm, lowest-highest)");
  std::vector<Measured> all;
  for (const Program& p : programs) {
    using qvn::vpc::ClockMode;
    Measured& m = all.emplace_back(Measured{&p, {}, {}, std::nullopt});
    m.deterministic = measure(p, times, [&](const Folder& f) { return run_in_vpc(f, p, ClockMode::kDeterministic); });
    print(p.name, p.unit, "virtual PC, deterministic", m.deterministic);
    m.real_time = measure(p, times, [&](const Folder& f) { return run_in_vpc(f, p, ClockMode::kRealTime); });
    print(p.name, p.unit, "virtual PC, real time", m.real_time);
    if (dosbox) {
      m.dosbox = measure(p, times, [&](const Folder& f) { return run_in_dosbox(f, p); });
      print(p.name, p.unit, "DOSBox 0.74, normal core", *m.dosbox);
    }
  }
  if (!dosbox) std::printf("(no dosbox on this machine: its figures are left out)\n");
  std::printf("median of %d runs each; cold: the first R/2 rounds, warm: the R/2 after them (R:", times);
  for (const Program& p : programs) std::printf(" %s %u", p.name, p.rounds);
  std::printf(")\n");
  print_readme_figures(all, times);
  return 0;
}
