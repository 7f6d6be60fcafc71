// Instructions the dialer's serial receive handler spends a byte, and the
// byte rate that leaves it, at the virtual PC's instruction rate.
//
// MODEMTST RECEIVE halts between interrupts while the simulated modem floods
// COM1 at 1200 baud, so the instructions it executes are the interrupts'
// (the handler's entry, its work and IRET for each byte, the BIOS timer's
// ticks) and a few of its waiting loop a wake. The same run without the
// flood gives the ticks and the rest; the difference over the bytes is the
// cost of one byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/common/readme_figures.h"
#include "vpc/core/virtual_clock.h"
#include "vpc/testing/virtual_pc.h"

namespace {

constexpr int kBytes = 700;  // below the XOFF level: every byte stays in the ring

std::uint64_t run(int flood, std::string* output) {
  qvn::vpc::testing::TempDrive drive;
  drive.put_dos_program("MODEMTST.COM");
  qvn::vpc::testing::VirtualPcOptions options;
  options.drives = {{'C', drive.path()}};
  options.com = {"sim:flood=" + std::to_string(flood), "none", "none", "none"};
  qvn::vpc::testing::VirtualPc pc(options);
  const std::uint64_t start = pc.machine().instructions_executed();
  pc.run_command("MODEMTST RECEIVE > OUT.TXT", 120);
  const std::uint64_t end = pc.machine().instructions_executed();
  *output = drive.read_file("OUT.TXT");
  return end - start;
}

void BM_ReceiveHandlerInstructionsPerByte(benchmark::State& state) {
  double per_byte = 0;
  for (auto _ : state) {
    std::string with, without;
    const std::uint64_t flooded = run(kBytes, &with);
    const std::uint64_t quiet = run(0, &without);
    per_byte = static_cast<double>(flooded - quiet) / kBytes;
    if (with.find("kept " + std::to_string(kBytes + 11)) == std::string::npos) state.SkipWithError(with.c_str());
  }
  state.counters["instructions_per_byte"] = per_byte;
  // The handler keeps up while a byte's time holds its instructions.
  state.counters["max_bytes_per_second"] = static_cast<double>(qvn::vpc::kCyclesPerSecond) / per_byte;
  state.counters["max_baud_8N1"] = static_cast<double>(qvn::vpc::kCyclesPerSecond) / per_byte * 10;
}
BENCHMARK(BM_ReceiveHandlerInstructionsPerByte)->Iterations(1)->Unit(benchmark::kMillisecond);

// The fastest rate an 8250 takes: 115,200 baud, ten bits a byte.
constexpr double kFastestBytesPerSecond = 11520;

void readme_figures(const qvn::bench::Results& results, qvn::bench::Blocks& out) {
  using qvn::bench::grouped;
  const auto& r = results.run("BM_ReceiveHandlerInstructionsPerByte");
  const double rate = r.counter("max_bytes_per_second");
  out.table("modem-receive",
            qvn::bench::Table({"Figure", "Measured"})
                .row({"Instructions a byte", grouped(r.counter("instructions_per_byte"))})
                .row({"Bytes a second the handler keeps up with, at " +
                          grouped(static_cast<double>(qvn::vpc::kCyclesPerSecond)) + " instructions a second",
                      grouped(rate)})
                .row({"The same against 115,200 baud (11,520 bytes a second)",
                      qvn::bench::fixed(rate / kFastestBytesPerSecond, 1) + " times"}));
}

}  // namespace

int main(int argc, char** argv) { return qvn::bench::run_benchmarks(argc, argv, readme_figures); }
