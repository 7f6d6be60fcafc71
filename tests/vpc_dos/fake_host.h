// A KernelHost without a machine, and a stand-in for the CPU that makes
// INT 21h calls the way the DOS ROM stub does: it pushes the interrupt frame
// on the caller's stack and calls the kernel's trap.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "vpc/core/guest_memory.h"
#include "vpc/core/regs.h"
#include "vpc/dos/dos_rom.h"
#include "vpc/dos/kernel.h"

namespace qvn::vpc::dos::testing {

class FakeHost : public KernelHost {
 public:
  void console_out(std::uint8_t ch) override { screen.push_back(static_cast<char>(ch)); }
  DateTime now() const override { return clock; }
  void guest_idle() override { ++idles; }
  void set_trap(std::uint8_t number, TrapHandler handler) override { traps[number] = std::move(handler); }
  void machine_stop(int exit_code) override { stopped = exit_code; }

  std::string screen;
  DateTime clock{2026, 3, 14, 15, 9, 26, 53};
  int idles = 0;
  std::map<std::uint8_t, TrapHandler> traps;
  std::optional<int> stopped;
};

// Calls INT 21h from cpu's stack. Returns true when the call waits for a key
// (the stub would then run its idle loop and retry).
inline bool int21(GuestMemory& m, FakeHost& host, Regs& cpu, bool retry = false) {
  if (!retry) {
    cpu.set_sp(static_cast<std::uint16_t>(cpu.sp() - 6));
    m.write16(linear(cpu.ss, cpu.sp()), 0x1234);
    m.write16(linear(cpu.ss, cpu.sp() + 2), cpu.cs);
    m.write16(linear(cpu.ss, cpu.sp() + 4), static_cast<std::uint16_t>(cpu.eflags));
  }
  host.traps.at(retry ? rom::kTrapInt21Retry : rom::kTrapInt21)(cpu);
  if (cpu.flag(Regs::kCarry)) return true;  // live carry: wait and retry
  // IRET
  cpu.ip = m.read16(linear(cpu.ss, cpu.sp()));
  cpu.cs = m.read16(linear(cpu.ss, cpu.sp() + 2));
  cpu.eflags = m.read16(linear(cpu.ss, cpu.sp() + 4));
  cpu.set_sp(static_cast<std::uint16_t>(cpu.sp() + 6));
  return false;
}

// Puts a key (scan code << 8 | character) into the BIOS keyboard buffer.
inline void type_key(GuestMemory& m, std::uint16_t key) {
  if (m.read16(0x480) == 0) {
    m.write16(0x480, 0x1E);
    m.write16(0x482, 0x3E);
    m.write16(0x41A, 0x1E);
    m.write16(0x41C, 0x1E);
  }
  std::uint16_t tail = m.read16(0x41C);
  m.write16(0x400u + tail, key);
  tail = static_cast<std::uint16_t>(tail + 2);
  if (tail >= m.read16(0x482)) tail = m.read16(0x480);
  m.write16(0x41C, tail);
}

inline void type_text(GuestMemory& m, const std::string& s) {
  for (char c : s) type_key(m, static_cast<std::uint8_t>(c));
}

// A fresh folder under the test's temporary directory.
inline std::filesystem::path scratch(const std::string& name) {
  auto p = std::filesystem::temp_directory_path() / ("qvn_dos_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

}  // namespace qvn::vpc::dos::testing
