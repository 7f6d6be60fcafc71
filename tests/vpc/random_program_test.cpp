// Random bytes as programs: a run of its own, because a program that makes
// the CPU engine abort leaves an engine that cannot be closed (see
// vpc/cpu/cpu.cpp), and LeakSanitizer would count that one as a leak.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vpc/testing/guest_programs.h"

namespace qvn::vpc::test {
namespace {

using namespace vpc::testing;

// Random bytes as programs, from a fixed seed: whatever they do, the host
// survives, and the machine stops only for a fault of the CPU in guest code,
// never for a failure of its own services.
TEST(Cpu, RandomProgramsNeverBringDownTheHost) {
  std::uint32_t seed = 20261220;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  int faults = 0;
  for (int program = 0; program < 400; ++program) {
    MachineConfig c;
    std::vector<std::uint8_t> bytes(256);
    for (std::uint8_t& b : bytes) b = next();
    c.boot_image = BootImage{bytes, kSegment, 0};
    Machine m(c);
    if (std::getenv("QVN_RANDOM_TRACE")) {
      std::fprintf(stderr, "program %d:", program);
      for (std::uint8_t b : bytes) std::fprintf(stderr, " %02x", b);
      std::fprintf(stderr, "\n");
    }
    m.set_host_time_limit(0.02);  // bounds the test: some programs make the CPU translate slowly
    m.run_for(50'000.0 / Machine::kInstructionsPerSecond);
    if (m.stopped()) {
      ++faults;
      EXPECT_EQ(m.fault().rfind("CPU fault", 0), 0u) << "program " << program << ": " << m.fault();
    }
  }
  EXPECT_LT(faults, 400) << "some programs run on";
}

}  // namespace
}  // namespace qvn::vpc::test
