// The built-in command shell: the first program, with its own PSP and
// environment block.
//
// Its logic is host code, but it acts only through DOS: each step it plans
// one INT 21h call (or an INT 10h call for CLS) that its ROM loop then makes
// through the vector table, and it sees the call's result on the next step.
// It reads command lines with function 0Ah, writes with 40h to handle 1,
// finds files with 4Eh/4Fh, reads them with 3Dh/3Fh, changes folders with
// 3Bh and runs programs with EXEC 4B00h, like any program would. Only its
// own environment block, which it owns, is read and written in memory, and
// MEM walks the memory control blocks from DOS's list of lists as a program would.
//
// What runs, as in DOS: a name without extension is looked for as .COM, .EXE
// and .BAT, in the current folder and then along PATH; a name typed with
// .COM, .EXE or .BAT runs as that. A name typed with any other extension runs
// only when the file is a program image (an MZ header, or a binary file; a
// text file never), since EXEC itself takes any extension; anything else is
// "Bad command or file name".
//
// Batch files: one command a line, run in order, with %0-%9 replaced by the
// batch file's name and arguments and %% by %; ECHO OFF and ON, and a line
// starting with @, silence the echo of the lines. A batch file started from
// a batch file takes over, as in DOS (there is no CALL, GOTO, IF, FOR or
// SHIFT).
//
// Layout of the shell's block (offsets in its PSP segment):
//
//   000h  PSP
//   100h  line input buffer of 0Ah (128 characters)
//   190h  EXEC parameter block
//   1A0h  first FCB, 1B0h second FCB
//   1D0h  command tail for EXEC
//   250h  program path for EXEC
//   300h  output buffer (kOutputChunk bytes)
//   B00h  the shell's DTA
//   B40h  a path for DOS (find, open, change folder)
//   BC0h  an answer of DOS (the current folder, a full path)
//   C40h  read buffer (kReadChunk bytes)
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

namespace qvn::vpc::dos {

class Shell {
 public:
  static constexpr std::uint16_t kParagraphs = 0x200;
  static constexpr std::uint16_t kStackTop = 0x1FFE;
  static constexpr std::uint16_t kEnvironmentParagraphs = 0x40;

  struct Context {
    GuestMemory& memory;
    std::uint16_t psp;
    std::uint16_t environment;  // segment of the environment block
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
  // Entries found by a directory search.
  struct Found {
    std::string name;
    std::uint8_t attributes = 0;
    std::uint32_t size = 0;
    std::uint16_t time = 0, date = 0;
  };
  using Then = std::function<void()>;

  // Queues a call; calls planned while a result is handled run before those
  // planned earlier, so that each command's steps follow each other.
  void plan(Call call);
  void dos(std::function<void(Regs&)> setup, std::function<void(const Regs&, bool carry)> done = {});
  // A path for DOS at kPathBuffer; false when it does not fit.
  void put_path(const std::string& path);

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
  void change_drive(int drive);

  // Every entry of a search (4Eh with these attributes, then 4Fh), then done.
  void search(const std::string& spec, std::uint8_t attributes,
              std::function<void(std::vector<Found>, std::uint16_t)> done);
  // The full form of a path (60h), or the DOS error.
  void full_path(const std::string& path, std::function<void(std::optional<std::string>, std::uint16_t error)> done);
  // A whole file read through DOS, at most limit bytes; nothing when it cannot be opened.
  void read_file(const std::string& path, std::size_t limit, std::function<void(std::optional<std::string>)> done);

  void builtin_dir(const std::string& args);
  void list_directory(const std::string& spec);
  void builtin_type(const std::string& args);
  void type_next(std::uint16_t handle);
  void builtin_set(const std::string& args);
  void builtin_mem();
  void builtin_ver();
  void builtin_cd(const std::string& args);
  // Finds what a typed name runs, then runs it or says "Bad command or file name".
  void run_program(const std::string& name, const std::string& tail);
  void try_candidates(std::vector<std::string> candidates, std::size_t at, std::string tail);
  void start_found(const std::string& path, const std::string& tail);
  void run_batch(const std::string& path, const std::string& tail);
  std::vector<std::string> path_folders() const;

  Context ctx_;
  std::deque<std::string> startup_;
  std::deque<Call> queue_;
  std::deque<Call> staged_;  // planned while a result is handled
  bool handling_ = false;
  std::optional<Call> pending_;
  bool halted_ = false;
  bool reading_line_ = false;
  bool first_prompt_ = true;
  int last_return_code_ = 0;
  std::uint16_t saved_output_ = 0xFFFF;  // the shell's own handle 1 while redirected
  std::uint16_t redirect_handle_ = 0;
  // The batch file being run: its lines still to come, and its arguments.
  std::deque<std::string> batch_;
  std::vector<std::string> batch_args_;
  bool echo_ = true;
};

}  // namespace qvn::vpc::dos
