// The virtual PC as an end-to-end test uses it: booted to the shell prompt,
// typed into with the key-script language, looked at as a user would.
//
//   TempDrive c;
//   c.put_dos_program("QVND.COM");
//   c.put_file("QUORV.CFG", bytes);
//   VirtualPc pc({.drives = {{'C', c.path()}}, .environment = {{"QVNK", "C:\\"}}});
//   EXPECT_EQ(pc.run_command("QVND"), 0);
//   pc.type("{Alt+.}{Down}");
//   EXPECT_NE(pc.row_text(11).find("Smith"), std::string::npos);
//
// COM1 has the simulated modem unless the options say otherwise:
//   VirtualPc pc({.drives = ..., .com = {"sim:busy=2,then=silent"}});
//   pc.type("{F2}");
//   pc.settle();                      // until the call is over and the dialer waits
//   EXPECT_EQ(pc.serial_sent(1), "ATZ\r...");
//
// Screen positions are 0-based: column 0-79, row 0-24 (the system's own
// 1-based positions are one more). Time is virtual; in the default
// deterministic mode a run is the same every time and waiting costs no real
// time.
//
// Failures (a machine that does not reach the prompt, a command that does not
// come back to it, a malformed script, a CPU fault) are reported as non-fatal test
// failures with the screen printed, and the call returns what it can.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vpc/dos/kernel.h"
#include "vpc/frontend/machine_driver.h"
#include "vpc/frontend/screen.h"
#include "vpc/machine.h"
#include "vpc/serial/serial_line.h"
#include "vpc/serial/serial_log.h"

namespace qvn::vpc::testing {

// The folder the build puts the DOS programs in.
std::filesystem::path dos_program_dir();
std::filesystem::path dos_program(std::string_view name);

// A host folder to map as a drive, removed with everything in it at the end.
class TempDrive {
 public:
  TempDrive();
  ~TempDrive();
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file (name relative to the drive's root; folders are made).
  std::filesystem::path put_file(const std::string& name, std::string_view bytes);
  std::filesystem::path put_file(const std::string& name, std::span<const std::uint8_t> bytes);
  // Copies a program from the build's DOS folder, under its name or another.
  std::filesystem::path put_dos_program(const std::string& name, const std::string& as = {});
  // The file's bytes; fails the test when it is missing.
  std::string read_file(const std::string& name) const;
  bool has_file(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

struct VirtualPcOptions {
  std::vector<std::pair<char, std::filesystem::path>> drives;
  std::vector<std::pair<std::string, std::string>> environment;
  std::uint8_t dos_major = 5;
  std::uint8_t dos_minor = 0;
  // EMS and XMS sizes (0: none), the mouse, and allocation faults.
  drivers::DriverConfig drivers{};
  DateTime clock_start{};
  ClockMode clock_mode = ClockMode::kDeterministic;
  std::vector<std::string> startup_commands;
  // What COM1-COM4 have plugged in, as qvnpc's --com1..--com4 take it
  // ("sim", "sim:busy=2,then=silent", "listen:0", "none", ...). A line
  // object given in com_lines takes the place of the text.
  std::array<std::string, 4> com = {"sim", "none", "none", "none"};
  std::array<std::shared_ptr<serial::SerialLine>, 4> com_lines{};
  // Virtual seconds allowed for the boot and for each run_command().
  double command_timeout = 60;
  // Virtual seconds type() lets pass at most for the keys and their settling.
  double type_timeout = 30;
};

class VirtualPc {
 public:
  // Builds the machine and boots it to the shell prompt.
  explicit VirtualPc(VirtualPcOptions options = {});
  ~VirtualPc();
  VirtualPc(const VirtualPc&) = delete;
  VirtualPc& operator=(const VirtualPc&) = delete;

  // Types the command and Enter at the prompt and runs until the shell waits
  // at its prompt again (or exits, for EXIT). Returns the program's return
  // code; -1 and a test failure on a time-out.
  int run_command(std::string_view command);
  int run_command(std::string_view command, double timeout_seconds);

  // Types a key script (plain characters, {Enter}, {Alt+.}, {wait 2}, {dump},
  // ...) and runs until every key was taken and the program waits for the next
  // key, or the type timeout passes. Returns whether the program settled.
  bool type(std::string_view script);
  // Lets virtual time pass.
  void wait(double seconds);
  // Runs until the program is really idle as a headless qvnpc run sees it
  // (it keeps asking for keys, no serial traffic, no call, no serial
  // interrupt held), or stops, or max_seconds pass. Returns whether it did.
  bool settle(double max_seconds = 600);
  // Runs until pred() holds (checked between short slices) or max_seconds pass.
  bool run_until(const std::function<bool()>& pred, double max_seconds);

  // The screen: 0-based column 0-79 and row 0-24.
  std::string row_text(int row) const;  // the 80 CP437 bytes of the row
  std::string row_utf8(int row) const;
  std::string screen_utf8() const;  // the screen-dump format
  std::string attrs_dump() const;   // the attribute-dump format
  std::uint8_t cell(int column, int row) const;
  std::uint8_t attr(int column, int row) const;
  // The first row (0-based) whose text contains needle, if any.
  std::optional<int> find_row(std::string_view needle) const;
  bool screen_contains(std::string_view needle) const { return find_row(needle).has_value(); }
  int cursor_column() const;
  int cursor_row() const;
  bool cursor_visible() const;
  std::uint64_t bell_count() const;
  frontend::ScreenSnapshot screen() const;
  // Screens {dump} asked for, in the screen-dump format.
  const std::vector<std::string>& dumps() const { return dumps_; }

  // The serial lines (port 1-4): every byte that crossed one, in order, with
  // its virtual time; the bytes one way as text; the line itself (null for
  // none).
  const std::vector<serial::SerialByte>& serial_log() const { return serial_log_; }
  std::string serial_log_text() const;          // the --serial-log format
  std::string serial_sent(int port) const;      // from the PC
  std::string serial_received(int port) const;  // to the PC
  serial::SerialLine* serial_line(int port) const;

  // The guest.
  GuestMemory& memory();
  std::uint16_t vector_segment(std::uint8_t n) const;
  std::uint16_t vector_offset(std::uint8_t n) const;
  std::vector<dos::Kernel::MemoryBlock> memory_blocks() const;
  const std::string& captured_output() const;
  int last_return_code() const;
  bool at_prompt() const;
  bool stopped() const;
  int exit_code() const;
  double virtual_seconds() const;

  Machine& machine() { return *machine_; }
  frontend::MachineDriver& driver() { return *driver_; }

 private:
  void fail(const std::string& what) const;
  // Fails the test when the machine stopped on a fault of the CPU.
  bool check_fault() const;

  VirtualPcOptions options_;
  std::unique_ptr<Machine> machine_;
  std::unique_ptr<frontend::MachineDriver> driver_;
  std::vector<std::string> dumps_;
  std::array<std::shared_ptr<serial::SerialLine>, 4> lines_{};
  std::vector<serial::SerialByte> serial_log_;
};

}  // namespace qvn::vpc::testing
