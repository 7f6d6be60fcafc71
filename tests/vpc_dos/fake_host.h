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

// The BIOS keyboard buffer as INT 16h 01h and 00h see it.
inline std::optional<std::uint16_t> peek_key(const GuestMemory& m) {
  const std::uint16_t head = m.read16(0x41A);
  if (head == m.read16(0x41C)) return std::nullopt;
  return m.read16(0x400u + head);
}
inline void pop_key(GuestMemory& m) {
  auto head = static_cast<std::uint16_t>(m.read16(0x41A) + 2);
  if (head >= m.read16(0x482)) head = m.read16(0x480);
  m.write16(0x41A, head);
}

// Calls INT 21h from cpu's stack. When the console asks the keyboard BIOS,
// this answers as the stub's loop does, from the BIOS buffer. Returns true
// when the call waits for a key that is not there (the stub would call INT
// 28h and ask again): call again with retry once a key is typed.
inline bool int21(GuestMemory& m, FakeHost& host, Regs& cpu, bool retry = false) {
  if (!retry) {
    cpu.set_sp(static_cast<std::uint16_t>(cpu.sp() - 6));
    m.write16(linear(cpu.ss, cpu.sp()), 0x1234);
    m.write16(linear(cpu.ss, cpu.sp() + 2), cpu.cs);
    m.write16(linear(cpu.ss, cpu.sp() + 4), static_cast<std::uint16_t>(cpu.eflags));
    host.traps.at(rom::kTrapInt21)(cpu);
  }
  while (cpu.flag(Regs::kCarry)) {
    const bool wait = cpu.al() == 0;
    const std::optional<std::uint16_t> key = peek_key(m);
    if (wait && !key) {
      ++host.idles;
      return true;
    }
    if (wait) pop_key(m);
    cpu.set_ax(key.value_or(0));
    cpu.set_flag(Regs::kCarry, !key);
    host.traps.at(rom::kTrapKeyboard)(cpu);
  }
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
