// Every guest program the tests run, written in assembly in
// vpc/testing/programs/ and assembled by the build: .COM programs (linked at
// 100h) that tests put on a drive, and flat images that a test machine boots
// at 1000:0000 instead of DOS, with the helpers that talk to them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "divide_by_zero_labels.h"
#include "echo_keys_labels.h"
#include "exit_labels.h"
#include "exit_after_data_labels.h"
#include "idle_counter_labels.h"
#include "key_rewriter_labels.h"
#include "loader_stand_in_labels.h"
#include "peek_then_work_labels.h"
#include "send_at_labels.h"
#include "probe_multiplex_labels.h"
#include "return42_labels.h"
#include "spin_labels.h"
#include "exe_ok_labels.h"
#include "call_list_labels.h"
#include "hotkey_labels.h"
#include "intercept_labels.h"
#include "keys_labels.h"
#include "modem_call_labels.h"
#include "slow_hook_labels.h"
#include "ticks_labels.h"
#include "traps_labels.h"
#include "vpc/machine.h"

extern "C" const unsigned char qvn_guest_divide_by_zero[], qvn_guest_divide_by_zero_end[];
extern "C" const unsigned char qvn_guest_echo_keys[], qvn_guest_echo_keys_end[];
extern "C" const unsigned char qvn_guest_exit[], qvn_guest_exit_end[];
extern "C" const unsigned char qvn_guest_exit_after_data[], qvn_guest_exit_after_data_end[];
extern "C" const unsigned char qvn_guest_idle_counter[], qvn_guest_idle_counter_end[];
extern "C" const unsigned char qvn_guest_key_rewriter[], qvn_guest_key_rewriter_end[];
extern "C" const unsigned char qvn_guest_loader_stand_in[], qvn_guest_loader_stand_in_end[];
extern "C" const unsigned char qvn_guest_peek_then_work[], qvn_guest_peek_then_work_end[];
extern "C" const unsigned char qvn_guest_send_at[], qvn_guest_send_at_end[];
extern "C" const unsigned char qvn_guest_probe_multiplex[], qvn_guest_probe_multiplex_end[];
extern "C" const unsigned char qvn_guest_return42[], qvn_guest_return42_end[];
extern "C" const unsigned char qvn_guest_spin[], qvn_guest_spin_end[];
extern "C" const unsigned char qvn_guest_exe_ok[], qvn_guest_exe_ok_end[];
extern "C" const unsigned char qvn_guest_call_list[], qvn_guest_call_list_end[];
extern "C" const unsigned char qvn_guest_hotkey[], qvn_guest_hotkey_end[];
extern "C" const unsigned char qvn_guest_intercept[], qvn_guest_intercept_end[];
extern "C" const unsigned char qvn_guest_keys[], qvn_guest_keys_end[];
extern "C" const unsigned char qvn_guest_modem_call[], qvn_guest_modem_call_end[];
extern "C" const unsigned char qvn_guest_slow_hook[], qvn_guest_slow_hook_end[];
extern "C" const unsigned char qvn_guest_ticks[], qvn_guest_ticks_end[];
extern "C" const unsigned char qvn_guest_traps[], qvn_guest_traps_end[];

namespace qvn::vpc::testing {

inline std::string assembled(const unsigned char* begin, const unsigned char* end) {
  return std::string(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
}

// .COM programs.
// Divides by zero (DOS ends it with "Divide overflow").
inline const std::string kDivideByZeroCom = assembled(qvn_guest_divide_by_zero, qvn_guest_divide_by_zero_end);
// Reads keys with INT 16h 00h and writes each with INT 21h 02h until Esc, then ends with return code 7.
inline const std::string kEchoKeysCom = assembled(qvn_guest_echo_keys, qvn_guest_echo_keys_end);
// Ends at once through INT 21h 4Ch with AL as it was.
inline const std::string kExitCom = assembled(qvn_guest_exit, qvn_guest_exit_end);
// The same after a jump over a data byte.
inline const std::string kExitAfterDataCom = assembled(qvn_guest_exit_after_data, qvn_guest_exit_after_data_end);
// Stays resident with an INT 28h hook that counts its calls (see kIdleCountOffset) and chains.
inline const std::string kIdleCounterCom = assembled(qvn_guest_idle_counter, qvn_guest_idle_counter_end);
// Stays resident with an INT 16h hook that gives "V" for every "q" of function 00h.
inline const std::string kKeyRewriterCom = assembled(qvn_guest_key_rewriter, qvn_guest_key_rewriter_end);
// Stays resident answering INT 2Fh group F2h as a resident loader does; counts each function's calls from
// kLoaderCountsOffset.
inline const std::string kLoaderStandInCom = assembled(qvn_guest_loader_stand_in, qvn_guest_loader_stand_in_end);
// PEEKWORK.COM: asks INT 16h 01h once, then works for about four virtual seconds without asking again, and ends with
// return code 5.
inline const std::string kPeekThenWorkCom = assembled(qvn_guest_peek_then_work, qvn_guest_peek_then_work_end);
// SENDAT.COM: sends "AT" and CR on COM1, polling THR empty, then waits for a key and ends with return code 0.
inline const std::string kSendAtCom = assembled(qvn_guest_send_at, qvn_guest_send_at_end);
// Asks INT 2Fh F200h and ends with AL as its return code.
inline const std::string kProbeMultiplexCom = assembled(qvn_guest_probe_multiplex, qvn_guest_probe_multiplex_end);
// Ends at once with return code 42.
inline const std::string kReturn42Com = assembled(qvn_guest_return42, qvn_guest_return42_end);
// Never ends and never asks for a key.
inline const std::string kSpinCom = assembled(qvn_guest_spin, qvn_guest_spin_end);

// Offset, in the resident program's segment (the INT 28h vector's segment
// once it runs), of the word that counts the calls of INT 28h.
inline constexpr unsigned kIdleCountOffset = idle_counter::kCount;
// Offset, in the stand-in's segment (the INT 2Fh vector's), of its four call counts.
inline constexpr unsigned kLoaderCountsOffset = loader_stand_in::kCounts;
// Offset in the stand-in's file of the word it answers in AX to every function but F200h.
inline constexpr unsigned kLoaderAnswerAt = loader_stand_in::kAnswer - 0x100;

// Images.
// The load image of an MZ program whose data segment comes from the relocation at kExeOkRelocation; prints "EXE OK" and
// ends with return code 9.
inline const std::string kExeOkImage = assembled(qvn_guest_exe_ok, qvn_guest_exe_ok_end);
// Makes the interrupt calls listed at 0800h (write_calls) and ends with CLI and HLT.
inline const std::string kCallListImage = assembled(qvn_guest_call_list, qvn_guest_call_list_end);
// A resident-style INT 09h hook that watches for a hotkey (see hotkey.S).
inline const std::string kHotkeyImage = assembled(qvn_guest_hotkey, qvn_guest_hotkey_end);
// An INT 15h 4Fh keyboard intercept (see intercept.S).
inline const std::string kInterceptImage = assembled(qvn_guest_intercept, qvn_guest_intercept_end);
// Reads keys through INT 16h for ever and keeps them (keys_read).
inline const std::string kKeysImage = assembled(qvn_guest_keys, qvn_guest_keys_end);
// Talks to COM1 as a dialler's driver does (see modem_call.S).
inline const std::string kModemCallImage = assembled(qvn_guest_modem_call, qvn_guest_modem_call_end);
// An INT 09h hook that takes its time before it chains (see slow_hook.S).
inline const std::string kSlowHookImage = assembled(qvn_guest_slow_hook, qvn_guest_slow_hook_end);
// Counts timer ticks and watches the 8259 (see ticks.S).
inline const std::string kTicksImage = assembled(qvn_guest_ticks, qvn_guest_ticks_end);
// Calls the interrupts the test points at its ROM stubs and hooks INT 10h (see traps.S).
inline const std::string kTrapsImage = assembled(qvn_guest_traps, qvn_guest_traps_end);
inline constexpr unsigned kExeOkRelocation = exe_ok::kRelocated;

// Where the programs are loaded: 1000:0000.
inline constexpr std::uint16_t kSegment = 0x1000;
constexpr std::uint32_t at(std::uint16_t offset) { return linear(kSegment, offset); }

// A machine that boots the image at 1000:0000 instead of DOS.
inline MachineConfig program_config(const std::string& image, ClockMode mode = ClockMode::kDeterministic) {
  MachineConfig c;
  c.clock_mode = mode;
  c.boot_image = BootImage{std::vector<std::uint8_t>(image.begin(), image.end()), kSegment, 0};
  return c;
}

inline MachineConfig call_list_config() { return program_config(kCallListImage); }
inline MachineConfig keys_config(ClockMode mode = ClockMode::kDeterministic) {
  return program_config(kKeysImage, mode);
}
inline MachineConfig ticks_config() { return program_config(kTicksImage); }
inline MachineConfig traps_config() { return program_config(kTrapsImage); }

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
// ends with CLI and HLT, where the CPU then waits for ever.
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
  for (std::uint16_t i = 0; i < n; ++i)
    keys.push_back(m.memory().read16(at(static_cast<std::uint16_t>(kKeys + 2 * i))));
  return keys;
}

}  // namespace qvn::vpc::testing
