// The real-mode test programs (programs/*.S) and the machines that run them.
#pragma once

#include <cstdint>
#include <vector>

#include "vpc/machine.h"

extern "C" const unsigned char qvn_test_call_list[], qvn_test_call_list_end[];
extern "C" const unsigned char qvn_test_hotkey[], qvn_test_hotkey_end[];
extern "C" const unsigned char qvn_test_intercept[], qvn_test_intercept_end[];
extern "C" const unsigned char qvn_test_keys[], qvn_test_keys_end[];
extern "C" const unsigned char qvn_test_modem_call[], qvn_test_modem_call_end[];
extern "C" const unsigned char qvn_test_slow_hook[], qvn_test_slow_hook_end[];
extern "C" const unsigned char qvn_test_ticks[], qvn_test_ticks_end[];
extern "C" const unsigned char qvn_test_traps[], qvn_test_traps_end[];

namespace qvn::vpc::test {

// Where the programs are loaded: 1000:0000.
inline constexpr std::uint16_t kSegment = 0x1000;
constexpr std::uint32_t at(std::uint16_t offset) { return linear(kSegment, offset); }

inline MachineConfig program_config(const unsigned char* begin, const unsigned char* end,
                                    ClockMode mode = ClockMode::kDeterministic) {
  MachineConfig c;
  c.clock_mode = mode;
  c.boot_image = BootImage{std::vector<std::uint8_t>(begin, end), kSegment, 0};
  return c;
}

inline MachineConfig call_list_config() { return program_config(qvn_test_call_list, qvn_test_call_list_end); }
inline MachineConfig keys_config(ClockMode mode = ClockMode::kDeterministic) {
  return program_config(qvn_test_keys, qvn_test_keys_end, mode);
}
inline MachineConfig ticks_config() { return program_config(qvn_test_ticks, qvn_test_ticks_end); }
inline MachineConfig traps_config() { return program_config(qvn_test_traps, qvn_test_traps_end); }

// One interrupt call of call_list.S and what it returned.
struct Call {
  std::uint8_t vector = 0;
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0;
};
struct Returned {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, flags = 0;
  bool done = false;
  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  bool carry() const { return (flags & Regs::kCarry) != 0; }
  bool zero() const { return (flags & Regs::kZero) != 0; }
};

inline constexpr std::uint16_t kCallCount = 0x0800;
inline constexpr std::uint16_t kCalls = 0x0802;

inline void write_calls(Machine& m, const std::vector<Call>& calls) {
  GuestMemory& mem = m.memory();
  mem.write16(at(kCallCount), static_cast<std::uint16_t>(calls.size()));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::uint32_t r = at(static_cast<std::uint16_t>(kCalls + i * 16));
    mem.write8(r, calls[i].vector);
    mem.write16(r + 2, calls[i].ax);
    mem.write16(r + 4, calls[i].bx);
    mem.write16(r + 6, calls[i].cx);
    mem.write16(r + 8, calls[i].dx);
    mem.write16(r + 10, calls[i].bp);
    mem.write16(r + 14, 0);
  }
}

inline std::vector<Returned> returned(const Machine& m, std::size_t count) {
  const GuestMemory& mem = m.memory();
  std::vector<Returned> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t r = at(static_cast<std::uint16_t>(kCalls + i * 16));
    out.push_back({mem.read16(r + 2), mem.read16(r + 4), mem.read16(r + 6), mem.read16(r + 8), mem.read16(r + 12),
                   mem.read16(r + 14) == 1});
  }
  return out;
}

// Runs the calls in a machine booted with call_list_config(); the program
// ends with CLI and HLT, which stops the machine.
inline std::vector<Returned> run_calls(Machine& m, const std::vector<Call>& calls, double seconds = 10) {
  write_calls(m, calls);
  m.run_for(seconds);
  return returned(m, calls.size());
}

// keys.S
inline constexpr std::uint16_t kBreakCount = 0x0700;
inline constexpr std::uint16_t kKeyCount = 0x0702;
inline constexpr std::uint16_t kKeyFlags = 0x0704;
inline constexpr std::uint16_t kReadFunction = 0x0706;
inline constexpr std::uint16_t kKeys = 0x0800;
inline constexpr std::uint16_t kDoNotRead = 0x0001;
inline constexpr std::uint16_t kEcho = 0x0002;

inline std::vector<std::uint16_t> keys_read(const Machine& m) {
  std::vector<std::uint16_t> keys;
  const std::uint16_t n = m.memory().read16(at(kKeyCount));
  for (std::uint16_t i = 0; i < n; ++i) keys.push_back(m.memory().read16(at(static_cast<std::uint16_t>(kKeys + 2 * i))));
  return keys;
}

}  // namespace qvn::vpc::test
