// Random bytes as programs, and random registers into the services: a run of its own, because a program that makes
// the CPU engine abort leaves an engine that cannot be closed (see
// vpc/cpu/cpu.cpp), and LeakSanitizer would count that one as a leak.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drivers_rom_labels.h"
#include "vpc/core/trap.h"
#include "vpc/dos/kernel.h"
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

// Random register values into the services a program reaches: the BIOS's,
// DOS's, EMS's and the mouse's interrupts and the XMS entry point, in a
// booted DOS with every driver. Whatever they ask, the host survives and no
// service of the machine fails; a call may crash the guest, as on a PC.
TEST(Services, RandomRegistersIntoEveryServiceNeverBringDownTheHost) {
  std::string folder = (std::filesystem::temp_directory_path() / "qvn_random_XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  std::uint32_t seed = 16;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  constexpr std::uint8_t kVectors[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x1A,
                                       0x20, 0x21, 0x25, 0x26, 0x27, 0x29, 0x2F, 0x33, 0x67};
  constexpr std::uint32_t kLanding = 0x9F000;  // jmp $, where every call returns
  std::unique_ptr<Machine> m;
  int calls = 0, guest_faults = 0, boots = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    if (!m || m->stopped()) {
      MachineConfig c;
      c.drives = {{'C', folder}};
      c.drivers.ems_kb = 256;
      c.drivers.xms_kb = 256;
      c.drivers.mouse = true;
      m = std::make_unique<Machine>(c);
      ++boots;
      m->run_for(10, [&] { return m->dos().shell_waiting_for_input(); });
      ASSERT_TRUE(m->dos().shell_waiting_for_input());
    }
    Regs r;
    r.eax = next();
    r.ebx = next();
    r.ecx = next();
    r.edx = next();
    r.esi = next();
    r.edi = next();
    r.ebp = next();
    r.ds = static_cast<std::uint16_t>(next());
    r.es = static_cast<std::uint16_t>(next());
    r.ss = 0x9F00;
    r.esp = 0x0FF0;
    r.eflags = 0x0202 | (next() & 0x08D5);  // IF, and random CF, PF, AF, ZF, SF, OF
    const std::uint32_t pick = next() % (std::size(kVectors) + 1);
    m->memory().write16(kLanding, 0xFEEB);
    // A far call to the XMS entry, or an INT: the frame returns to the landing.
    std::vector<std::uint16_t> frame = {0x0000, 0x9F00};
    if (pick < std::size(kVectors)) {
      frame.push_back(static_cast<std::uint16_t>(r.eflags));
      r.cs = m->memory().vector_segment(kVectors[pick]);
      r.ip = m->memory().vector_offset(kVectors[pick]);
    } else {
      r.cs = kRomCodeSegment;
      r.ip = drivers::rom::kXmsEntry;
    }
    for (std::size_t i = 0; i < frame.size(); ++i) {
      r.esp -= 2;
      m->memory().write16(linear(r.ss, static_cast<std::uint16_t>(r.esp)), frame[frame.size() - 1 - i]);
    }
    m->set_regs(r);
    m->set_host_time_limit(0.05);
    m->run_for(20'000.0 / Machine::kInstructionsPerSecond);
    ++calls;
    if (m->stopped() && !m->fault().empty()) {
      ++guest_faults;
      EXPECT_EQ(m->fault().rfind("CPU fault", 0), 0u) << "trial " << trial << ": " << m->fault();
    }
  }
  std::filesystem::remove_all(folder);
  if (std::getenv("QVN_RANDOM_TRACE"))
    std::fprintf(stderr, "%d calls, %d guest faults, %d boots\n", calls, guest_faults, boots);
  EXPECT_EQ(calls, 3000);
  EXPECT_LT(guest_faults, calls) << "most calls come back";
}

}  // namespace
}  // namespace qvn::vpc::test
