// The built-in command shell: the first program, with its own PSP and
// environment block.
//
// Its logic is host code, but it acts only through DOS: each step it plans
// one INT 21h call (or an INT 10h call for CLS) that its ROM loop then makes
// through the vector table, and it sees the call's result on the next step.
// It reads command lines with function 0Ah, writes with 40h to handle 1 and
// runs programs with EXEC 4B00h, like any program would.
//
// Layout of the shell's block (offsets in its PSP segment):
//
//   000h  PSP
//   100h  line input buffer of 0Ah (128 characters)
//   190h  EXEC parameter block
//   1A0h  first FCB, 1B0h second FCB
//   1D0h  command tail for EXEC
//   250h  program path for EXEC
//   2D0h  name of the file that standard output is redirected to
//   300h  output buffer (kOutputChunk bytes)
//   up to kParagraphs * 16: the stack
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vpc/core/guest_memory.h"
#include "vpc/core/regs.h"
#include "vpc/dos/file_system.h"

namespace qvn::vpc::dos {

class Shell {
 public:
  static constexpr std::uint16_t kParagraphs = 0x200;
  static constexpr std::uint16_t kStackTop = 0x1FFE;
  static constexpr std::uint16_t kEnvironmentParagraphs = 0x40;

  struct Context {
    GuestMemory& memory;
    FileSystem& files;
    std::uint16_t psp;
    std::uint16_t environment;  // segment of the environment block
    std::uint8_t version_major;
    std::uint8_t version_minor;
    std::function<std::string()> memory_report;  // the text of MEM
  };

  Shell(Context context, std::vector<std::string> startup_commands);

  // Called from the shell's ROM loop: takes the result of the last call and
  // sets the registers for the next. The live zero flag says the shell has
  // ended; the live carry flag asks for INT 10h instead of INT 21h.
  void step(Regs& cpu);

  // The shell has ended (EXIT): the loop stops.
  void halt() { halted_ = true; }
  bool reading_line() const { return reading_line_; }
  int last_return_code() const { return last_return_code_; }

  // Environment strings of the shell's block, and SET on them.
  std::vector<std::string> environment() const;
  bool set_variable(const std::string& name, const std::string& value);

 private:
  struct Call {
    std::function<void(Regs&)> setup;
    std::function<void(const Regs&, bool carry)> done;
    bool video = false;
  };

  void plan_prompt();
  void run_command(const std::string& line);
  void run_simple(const std::string& line);
  // "> FILE" and ">> FILE": standard output goes to the file for one command.
  void run_redirected(const std::string& command, const std::string& file, bool append);
  void restore_output();
  void write(const std::string& text);
  void exec(const std::string& program, const std::string& tail);
  void exit_shell();
  void cls();

  void builtin_dir(const std::string& args);
  void builtin_type(const std::string& args);
  void builtin_set(const std::string& args);
  void builtin_cd(const std::string& args);
  std::optional<std::string> find_program(const std::string& name) const;
  std::string prompt() const;

  Context ctx_;
  std::deque<std::string> startup_;
  std::deque<Call> queue_;
  std::optional<Call> pending_;
  bool halted_ = false;
  bool reading_line_ = false;
  bool first_prompt_ = true;
  int last_return_code_ = 0;
  std::uint16_t saved_output_ = 0xFFFF;  // the shell's own handle 1 while redirected
  std::uint16_t redirect_handle_ = 0;
};

}  // namespace qvn::vpc::dos
