// The virtual PC: the CPU, its memory, the chips around it, the BIOS and the
// DOS kernel, booted to the built-in command shell.
//
// Time is virtual. In deterministic mode it advances with the instructions
// executed, at kInstructionsPerSecond, so that runs are reproducible and
// waiting costs no real time; in real-time mode it follows the host clock.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vpc/core/date_time.h"
#include "vpc/core/guest_memory.h"
#include "vpc/dos/file_table.h"
#include "vpc/drivers/drivers.h"
#include "vpc/core/regs.h"
#include "vpc/core/trap.h"
#include "vpc/core/virtual_clock.h"
#include "vpc/serial/serial_line.h"
#include "vpc/serial/serial_log.h"

namespace qvn::vpc {

namespace dos {
class Kernel;
}

// A flat real-mode program that the machine starts instead of the DOS kernel
// (tests of the BIOS and the chips): loaded at segment:offset, with CS, DS, ES
// and SS at segment, SP at FFFEh and interrupts enabled.
struct BootImage {
  std::vector<std::uint8_t> bytes;
  std::uint16_t segment = 0x1000;
  std::uint16_t offset = 0x0000;
};

struct MachineConfig {
  ClockMode clock_mode = ClockMode::kDeterministic;
  // Drive letter (upper case) and the host folder it maps to; C: first by convention.
  std::vector<std::pair<char, std::filesystem::path>> drives;
  // NAME=VALUE pairs of the shell's environment (PATH and COMSPEC are added when missing).
  std::vector<std::pair<std::string, std::string>> environment;
  std::uint8_t dos_major = 5;
  std::uint8_t dos_minor = 0;
  DateTime clock_start{};
  // Commands the shell runs at start-up, as an AUTOEXEC would give them.
  std::vector<std::string> startup_commands;
  // When set, no DOS kernel is booted: the machine starts this program.
  std::optional<BootImage> boot_image;
  // What is plugged into COM1-COM4 (3F8h, 2F8h, 3E8h, 2E8h on IRQ 4, 3, 4,
  // 3); a port without a line has no UART. The BIOS data area lists the
  // UARTs present in that order, as a BIOS finds them at power-on, and the
  // equipment word counts them.
  std::array<std::shared_ptr<serial::SerialLine>, 4> serial_lines{};
  // EMS, XMS and the mouse driver, loaded after DOS as CONFIG.SYS would.
  drivers::DriverConfig drivers;
  // Faults of the disk files for tests (vpc/dos/file_table.h).
  dos::DiskFaults disk_faults;
};

class Machine {
 public:
  static constexpr std::uint64_t kInstructionsPerSecond = 4'000'000;

  explicit Machine(MachineConfig config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  GuestMemory& memory();
  const GuestMemory& memory() const;
  dos::Kernel& dos();
  drivers::Drivers& drivers();

  // Runs the guest until the given virtual time has passed, the machine has
  // stopped, or until() (checked between slices) says so. Returns true when
  // it stopped early because until() held.
  bool run_for(double virtual_seconds, const std::function<bool()>& until = {});
  bool stopped() const;  // the shell has exited, or the machine cannot go on (see fault())
  int exit_code() const;
  // Why the machine stopped when no program ended it: the CPU faulted in
  // guest code ("CPU fault: ...": an invalid opcode, an access outside the
  // address space), or a host service of the machine failed ("the virtual PC
  // failed: ...", a fault of ours, never of the guest). Then exit_code() is
  // -1; while the machine runs, and after the shell ended, fault() is empty.
  // Nothing else a guest does stops the machine: a CPU halted with
  // interrupts disabled hangs, as a PC does, until the caller stops running it.
  const std::string& fault() const;

  double virtual_seconds() const;  // since boot
  std::uint64_t instructions_executed() const;
  DateTime now() const;

  // The host keyboard: make codes of scan code set 1, extended keys with E0h.
  // Any thread may call these; in real-time mode they wake a waiting guest.
  void key_press(std::uint8_t make, bool extended = false);
  void key_release(std::uint8_t make, bool extended = false);
  // No scan code waits in the keyboard controller and the BIOS buffer is empty.
  bool keyboard_idle() const;
  // Counts the times the guest asked the keyboard BIOS for a key (INT 16h
  // 00h/01h/10h/11h) and none was waiting: a rise after a key was taken means
  // the program has dealt with it and waits for the next.
  std::uint64_t key_waits() const;

  // Text screen: 80 x 25 cells of character and attribute at B800:0000.
  std::uint8_t screen_char(int column, int row) const;  // 0-based
  std::uint8_t screen_attr(int column, int row) const;
  int cursor_column() const;
  int cursor_row() const;
  bool cursor_visible() const;
  std::uint64_t bell_count() const;

  // Serial ports, numbered 1-4. The monitor sees every byte that crosses a
  // line (set it before the run).
  bool has_serial_port(int port) const;
  void set_serial_monitor(std::function<void(const serial::SerialByte&)> monitor);
  // Bytes moved on every line since boot.
  std::uint64_t serial_bytes() const;
  // A serial port is at work: a byte on the wire, a line with a call under
  // way, or a UART whose interrupts reach the CPU through a handler of the
  // guest's own (a program holds the port, as a dialler does during a call).
  bool serial_busy() const;

  // Registers and traps (see vpc/core/trap.h).
  Regs regs() const;
  void set_regs(const Regs& r);
  void set_trap(std::uint8_t number, TrapHandler handler);

  // An edge on an IRQ line, as a chip that pulses its line gives (any thread;
  // the chips of the machine drive their own lines). The PC has one 8259:
  // a line outside 0-7 throws std::out_of_range.
  void raise_irq(int line);

  // Called when the guest is waiting for input: in real-time mode the machine
  // sleeps until the next key, timer tick or device event; in deterministic
  // mode the slice ends, so that run_for's until() sees the wait at once.
  void guest_idle();

  // A limit in host time from now on, beside the virtual time run_for() is
  // given: code that makes the CPU translate slowly (code that rewrites
  // itself) cannot stretch a run. When it has passed, run_for() returns
  // false at once and host_time_up() holds.
  void set_host_time_limit(double seconds);
  bool host_time_up() const;

  // For measurements of the guest's work: instructions_executed() when the
  // keyboard last put a code into port 60h, and, while watch_video_writes(true)
  // (it slows every write), at the last write to the text memory (B8000h-BFFFFh).
  std::uint64_t instructions_at_key_arrival() const;
  void watch_video_writes(bool on);
  std::uint64_t instructions_at_video_write() const;
  // CPU engines used so far (self-modifying code makes the CPU start fresh ones).
  int cpu_engines() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvn::vpc
