/*
 * Runs the command prompt as a queue of DOS calls instead of a loop that waits for them. A call is
 * a pair of functions: one loads registers and buffers just before it, the other reads its results
 * at the next step. step hands over those results, then issues the next call, and when the queue
 * is empty turns to batch lines, startup commands and the prompt, in that order. Commands thus
 * plan calls and return at once, and work that depends on a result belongs in the second function.
 * Texts and paths pass through fixed buffers in the shell's own segment.
 */
#include "vpc/dos/shell.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "vpc/dos/file_system.h"

namespace qvn::vpc::dos {

namespace {

// These are offsets in the shell's segment, behind its 100h-byte PSP, and the areas are packed
// closely: 2048 output bytes from 300h end right at the DTA at B00h, and a 128-byte path at B40h
// ends at the answer buffer at BC0h. Enlarging one means moving those behind it.
constexpr std::uint16_t kLineBuffer = 0x100;
constexpr std::uint8_t kLineMax = 128;
constexpr std::uint16_t kParamBlock = 0x190;
constexpr std::uint16_t kFcb1 = 0x1A0;
constexpr std::uint16_t kFcb2 = 0x1B0;
constexpr std::uint16_t kTail = 0x1D0;
constexpr std::uint16_t kPath = 0x250;
constexpr std::uint16_t kOutput = 0x300;
constexpr std::size_t kOutputChunk = 2048;
constexpr std::uint16_t kDta = 0xB00;
constexpr std::uint16_t kPathBuffer = 0xB40;
constexpr std::uint16_t kAnswer = 0xBC0;
constexpr std::uint16_t kReadBuffer = 0xC40;
constexpr std::uint16_t kReadChunk = 1024;
constexpr std::size_t kPathMax = 127;
// A batch file is read up to this many bytes; what lies beyond is dropped without a message.
constexpr std::size_t kBatchLimit = 65536;
constexpr std::uint8_t kEndOfFile = 0x1A;

// DTA fields of a found entry.
constexpr std::uint16_t kFoundAttributes = 0x15, kFoundTime = 0x16, kFoundDate = 0x18, kFoundSize = 0x1A,
                        kFoundName = 0x1E;
constexpr std::uint8_t kDirectory = 0x10;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string with_commas(std::uint64_t n) {
  std::string s = std::to_string(n);
  // Works from the right so that earlier insertions do not shift later positions: 1234567 becomes
  // 1234,567 at i = 4, then 1,234,567 at i = 1.
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
  return s;
}

// Fills an FCB's drive, name and extension from the start of text, as DOS's
// parse (function 29h) would for a command line argument.
void parse_fcb(GuestMemory& m, std::uint32_t fcb, const std::string& text) {
  m.fill(fcb, 16, 0);
  m.fill(fcb + 1, 11, ' ');
  std::string t = text;
  std::size_t i = 0;
  // A: gives drive byte 1 and B: gives 2; without a letter the 0 from the fill stays, which stands
  // for the current drive.
  if (t.size() >= 2 && t[1] == ':' && std::isalpha(static_cast<unsigned char>(t[0]))) {
    m.write8(fcb, static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(t[0])) - 'A' + 1));
    i = 2;
  }
  auto sep = [](char c) {
    return c == ' ' || c == '\t' || c == '/' || c == ',' || c == ';' || c == '=' || c == '+' || c == '\\';
  };
  std::string name, ext;
  while (i < t.size() && !sep(t[i]) && t[i] != '.') name += t[i++];
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && !sep(t[i]) && t[i] != '.') ext += t[i++];
  }
  // The parts are cut to 8 and 3 characters: "b:longfilename.text /x" gives drive 2 and
  // LONGFILE.TEX, and the scan stops at the blank.
  const std::string form = fcb_form(upper(name.substr(0, 8)) + (ext.empty() ? "" : "." + upper(ext.substr(0, 3))));
  for (std::uint32_t k = 0; k < 11; ++k) m.write8(fcb + 1 + k, static_cast<std::uint8_t>(form[k]));
}

// A run of separators counts as one, so "a,,b = c" gives a, b and c. Text made of separators alone
// gives an empty list.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string error_text(std::uint16_t code) {
  // The codes are what a failed EXEC leaves in AX. File not found (02h) and path not found (03h)
  // take the default text.
  switch (code) {
    case 0x08:
      return "Program too big to fit in memory\r\n";
    case 0x0B:
      return "Bad format of program file\r\n";
    case 0x05:
      return "Access denied\r\n";
    case 0x0A:
      return "Bad environment\r\n";
    default:
      return "Bad command or file name\r\n";
  }
}

// The extension of the last component of a typed name, upper case ("" for none).
std::string extension_of(const std::string& name) {
  // Cutting off the folder first keeps a dot in a folder name from counting: C:\V1.0\RUN has no
  // extension.
  const auto last = name.find_last_of("\\:");
  const std::string base = last == std::string::npos ? name : name.substr(last + 1);
  const auto dot = base.find('.');
  return dot == std::string::npos ? "" : upper(base.substr(dot + 1));
}

// A file EXEC may take under another name than .COM or .EXE: an MZ program,
// or a binary image. Text (printable characters, tabs, line and page breaks
// and the end-of-file mark) is not a program.

}  // namespace

Shell::Shell(Context context, std::vector<std::string> startup_commands)
    : ctx_(std::move(context)), startup_(startup_commands.begin(), startup_commands.end()) {}

void Shell::plan(Call call) {
  // A call planned while a result is being handled continues the command under way, so it must run
  // before calls already queued. It waits in staged_ until step puts the whole group in front.
  if (handling_) {
    staged_.push_back(std::move(call));
  } else {
    queue_.push_back(std::move(call));
  }
}

// done gets the registers as the call left them and the carry flag, with which DOS reports an
// error. It may be empty when the result does not matter.
void Shell::dos(std::function<void(Regs&)> setup, std::function<void(const Regs&, bool)> done) {
  plan({std::move(setup), std::move(done)});
}

// A path over 127 characters is cut without notice, so commands that must not act on a shortened
// name check its length first. The buffer is shared: fill it in the setup function, not while
// planning, or a call that runs earlier may overwrite it.
void Shell::put_path(const std::string& path) {
  ctx_.memory.write_asciz(linear(ctx_.psp, kPathBuffer), path.substr(0, kPathMax));
}

// The registers play two parts here: on entry they hold the results of the call issued last time,
// on return the request for the next one. The caller must therefore carry out one call between two
// steps and pass its registers back unchanged.
void Shell::step(Regs& cpu) {
  if (pending_) {
    Call call = std::move(*pending_);
    pending_.reset();
    if (call.done) {
      handling_ = true;
      call.done(cpu, cpu.flag(Regs::kCarry));
      handling_ = false;
      // Putting the group in front keeps nested work in order. If a restore of standard output is
      // queued and a command's result plans a read and a write, the queue becomes read, write,
      // restore.
      queue_.insert(queue_.begin(), std::make_move_iterator(staged_.begin()), std::make_move_iterator(staged_.end()));
      staged_.clear();
    }
  }
  if (!halted_) {
    // This has to be a loop, because lines such as REM or ECHO OFF plan no call and the next line
    // is taken at once. The prompt plans a call, so the loop ends there at the latest.
    while (queue_.empty()) {
      if (!batch_.empty()) {
        std::string line = batch_.front();
        batch_.pop_front();
        // A leading @ hides this one line even while echo is on, and is removed before the command
        // runs.
        const bool quiet = !line.empty() && line[0] == '@';
        if (quiet) line.erase(0, 1);
        // Planned before the command's own calls, so the line appears ahead of its output.
        if (echo_ && !quiet && !trim(line).empty()) write(line + "\r\n");
        run_command(line);
        if (batch_.empty()) echo_ = true;  // the batch file has ended
      } else if (!startup_.empty()) {
        const std::string line = startup_.front();
        startup_.pop_front();
        run_command(line);
      } else {
        plan_prompt();
      }
    }
  }
  if (halted_) {
    // The zero flag set means that no call has been prepared; below it is cleared when registers
    // are ready.
    cpu.set_flag(Regs::kZero, true);
    return;
  }
  Call call = std::move(queue_.front());
  queue_.pop_front();
  // Setup functions give only offsets, so both segments are set again before each call. A DOS call
  // can change them: function 52h, for one, returns its pointer in ES.
  cpu.ds = ctx_.psp;
  cpu.es = ctx_.psp;
  call.setup(cpu);
  cpu.set_flag(Regs::kZero, false);
  // Carry tells the caller of step which kind of call this is: set for the video calls that cls
  // plans, clear for DOS calls.
  cpu.set_flag(Regs::kCarry, call.video);
  pending_ = std::move(call);
}

void Shell::write(const std::string& text) {
  // A text of 5000 bytes makes three calls of 2048, 2048 and 904 bytes. Each keeps its own copy of
  // its chunk and moves it to the buffer only when its turn comes, so waiting calls can share that
  // buffer. Empty text plans nothing.
  for (std::size_t at = 0; at < text.size(); at += kOutputChunk) {
    const std::string chunk = text.substr(at, kOutputChunk);
    dos([this, chunk](Regs& r) {
      ctx_.memory.write(linear(ctx_.psp, kOutput),
                        std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
      r.set_ax(0x4000);
      r.set_bx(1);
      r.set_cx(static_cast<std::uint16_t>(chunk.size()));
      r.set_dx(kOutput);
    });
  }
}

// The prompt is $P$G: the current drive and folder, as DOS tells them.
void Shell::plan_prompt() {
  // Four stages follow one another, as each needs the last one's answer: ask for the drive (19h),
  // ask for its folder (47h), print the prompt, read a line (0Ah). Drive 2 with folder GAMES
  // prints C:\GAMES>.
  dos([](Regs& r) { r.set_ax(0x1900); },
      [this](const Regs& drive, bool) {
        const char letter = static_cast<char>('A' + drive.al());
        dos(
            [](Regs& r) {
              r.set_ax(0x4700);
              r.set_dx(0);
              r.set_si(kAnswer);
            },
            [this, letter](const Regs&, bool failed) {
              // DOS gives the folder without drive or leading backslash. If the drive cannot be
              // read, the prompt shows its root, so the user can still type another drive.
              const std::string cwd = failed ? "" : ctx_.memory.read_asciz(linear(ctx_.psp, kAnswer), 64);
              write((first_prompt_ ? "" : "\r\n") + std::string(1, letter) + ":\\" + cwd + ">");
              first_prompt_ = false;
              dos(
                  [this](Regs& r) {
                    ctx_.memory.write8(linear(ctx_.psp, kLineBuffer), kLineMax);
                    ctx_.memory.write8(linear(ctx_.psp, kLineBuffer + 1), 0);
                    r.set_ax(0x0A00);
                    r.set_dx(kLineBuffer);
                    // Set when the call is issued rather than when it is planned, so the flag is
                    // true only while the line input is under way.
                    reading_line_ = true;
                  },
                  [this](const Regs&, bool) {
                    reading_line_ = false;
                    const std::uint32_t buf = linear(ctx_.psp, kLineBuffer);
                    // The size given to DOS includes the carriage return, so 128 leaves room for
                    // 127 characters. The count comes from guest memory and is held to that limit.
                    const std::uint8_t n = std::min<std::uint8_t>(ctx_.memory.read8(buf + 1), kLineMax - 1);
                    std::string line;
                    for (std::uint32_t i = 0; i < n; ++i) line += static_cast<char>(ctx_.memory.read8(buf + 2 + i));
                    // The line input echoes only the carriage return.
                    write("\n");
                    run_command(line);
                  });
            });
      });
}

void Shell::run_command(const std::string& raw) {
  const std::string line = trim(raw);
  // The first > splits the line wherever it stands, also in the text of ECHO or REM. "DIR >>
  // LIST.TXT" gives the command DIR, the target LIST.TXT and append; words after the target are
  // ignored.
  const auto gt = line.find('>');
  if (gt == std::string::npos) return run_simple(line);
  const bool append = gt + 1 < line.size() && line[gt + 1] == '>';
  const auto target = words(line.substr(gt + (append ? 2 : 1)));
  if (target.empty()) return write("Syntax error\r\n");
  run_redirected(trim(line.substr(0, gt)), target.front(), append);
}

// Sends a command's output to a file by changing what handle 1 refers to, so built-in commands and
// started programs need no knowledge of it. The steps are: duplicate handle 1 to keep it, open or
// create the file, force handle 1 onto it, close the spare file handle, run the command, then put
// the old output back.
void Shell::run_redirected(const std::string& command, const std::string& file, bool append) {
  if (file.size() > kPathMax) return write("File creation error\r\n");
  auto set_path = [this, file](Regs& r) {
    put_path(file);
    r.set_dx(kPathBuffer);
  };
  auto opened = [this, command](const Regs& r, bool carry) {
    // The old output comes back first, so the message goes where output went before the
    // redirection.
    if (carry) {
      restore_output();
      write("File creation error\r\n");
      return;
    }
    redirect_handle_ = r.ax();
    dos([this](Regs& q) {
      q.set_ax(0x4600);
      q.set_bx(redirect_handle_);
      q.set_cx(1);
    });
    dos(
        [this](Regs& q) {
          // Handle 1 now refers to the file as well, so closing the first handle does not close
          // the file itself.
          q.set_ax(0x3E00);
          q.set_bx(redirect_handle_);
        },
        [this, command](const Regs&, bool) {
          // The command's calls are staged ahead of those of restore_output, and calls they lead
          // to later also go in front. Handle 1 therefore stays redirected until the last of them
          // is done.
          run_simple(command);
          restore_output();
        });
  };
  auto create = [this, set_path, opened] {
    dos(
        [set_path](Regs& c) {
          set_path(c);
          c.set_ax(0x3C00);
          c.set_cx(0);
        },
        opened);
  };
  dos(
      [](Regs& r) {
        r.set_ax(0x4500);
        r.set_bx(1);
      },
      [this, set_path, opened, create, append](const Regs& r, bool carry) {
        // Nothing has been changed yet at this point, so there is nothing to restore.
        if (carry) return write("Too many open files\r\n");
        saved_output_ = r.ax();
        if (!append) return create();
        // Appending: open for writing and go to the end, or create.
        dos(
            [set_path](Regs& q) {
              set_path(q);
              q.set_ax(0x3D01);
            },
            [this, opened, create](const Regs& q, bool failed) {
              // A file that cannot be opened for writing is taken as not there yet and is created.
              if (failed) return create();
              const std::uint16_t h = q.ax();
              dos(
                  [h](Regs& c) {
                    c.set_ax(0x4202);
                    c.set_bx(h);
                    c.set_cx(0);
                    c.set_dx(0);
                  },
                  [opened, h](const Regs& c, bool carry) {
                    Regs with_handle = c;
                    // The seek returns the new file position in DX:AX, which overwrites the
                    // handle. It is put back because opened expects it in AX, as after an open or
                    // create.
                    with_handle.set_ax(h);
                    opened(with_handle, carry);
                  });
            });
      });
}

void Shell::restore_output() {
  // FFFFh means that no output is saved. The mark is set again only after the close has run,
  // because both setup functions read saved_output_ when their turn comes, not now.
  if (saved_output_ == 0xFFFF) return;
  dos([this](Regs& r) {
    r.set_ax(0x4600);
    r.set_bx(saved_output_);
    r.set_cx(1);
  });
  dos(
      [this](Regs& r) {
        r.set_ax(0x3E00);
        r.set_bx(saved_output_);
      },
      [this](const Regs&, bool) { saved_output_ = 0xFFFF; });
}

void Shell::change_drive(int drive) {
  dos([drive](Regs& r) {
    r.set_ax(0x0E00);
    r.set_dl(static_cast<std::uint8_t>(drive));
  });
  // DOS does not say whether 0Eh took the drive: the current drive does.
  dos([](Regs& r) { r.set_ax(0x1900); },
      [this, drive](const Regs& r, bool) {
        if (r.al() != drive) write("Invalid drive specification\r\n");
      });
}

void Shell::run_simple(const std::string& line) {
  if (line.empty()) return;
  if (line.size() == 2 && line[1] == ':') {
    // Drives count from 0 here, so C: gives 2, the number that functions 0Eh and 19h use.
    const int d = std::toupper(static_cast<unsigned char>(line[0])) - 'A';
    if (d < 0 || d >= 26) return write("Invalid drive specification\r\n");
    return change_drive(d);
  }
  // A slash ends the name as a blank does: "DIR/W" gives DIR and "/W".
  std::size_t end = line.find_first_of(" \t/");
  if (end == std::string::npos) end = line.size();
  std::string name = line.substr(0, end);
  std::string rest = line.substr(end);
  // "CD.." and "CD\DIR" need no blank after the command.
  const std::string uname = upper(name);
  for (const char* cmd : {"CD", "CHDIR"}) {
    const std::string c = cmd;
    // "cd..\games" becomes CD with the argument "..\games". The character after the command must
    // be a dot or backslash, so a program called CDPLAY is not mistaken for it.
    if (uname.size() > c.size() && uname.compare(0, c.size(), c) == 0 &&
        (uname[c.size()] == '.' || uname[c.size()] == '\\')) {
      rest = name.substr(c.size()) + rest;
      name = c;
    }
  }
  const std::string cmd = upper(name);
  const std::string args = trim(rest);
  if (cmd == "DIR") return builtin_dir(args);
  if (cmd == "TYPE") return builtin_type(args);
  if (cmd == "CLS") return cls();
  if (cmd == "SET") return builtin_set(rest);
  if (cmd == "CD" || cmd == "CHDIR") return builtin_cd(args);
  if (cmd == "VER") return builtin_ver();
  if (cmd == "MEM") return builtin_mem();
  if (cmd == "EXIT") return exit_shell();
  if (cmd == "ECHO") {
    if (upper(args) == "OFF") {
      echo_ = false;
      return;
    }
    if (upper(args) == "ON") {
      echo_ = true;
      return;
    }
    return write(args.empty() ? (echo_ ? "ECHO is on\r\n" : "ECHO is off\r\n") : args + "\r\n");
  }
  if (cmd == "REM") return;
  // Built-in names have been tried before this, so a program file called DIR.COM runs only when
  // typed with its extension or folder. The rest goes on untrimmed, since a DOS command tail
  // includes the blank after the name.
  run_program(name, rest);
}

std::vector<std::string> Shell::path_folders() const {
  std::vector<std::string> out;
  // The environment is read again for each command, so a SET PATH takes effect with the next one.
  for (const std::string& var : environment()) {
    if (upper(var.substr(0, 5)) != "PATH=") continue;
    const std::string list = var.substr(5);
    std::size_t start = 0;
    while (start <= list.size()) {
      const auto semi = list.find(';', start);
      std::string dir = trim(list.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
      if (!dir.empty()) {
        if (dir.back() != '\\') dir += '\\';
        out.push_back(dir);
      }
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }
  return out;
}

void Shell::run_program(const std::string& name, const std::string& tail) {
  // The search below uses find first, which would take a pattern and start whichever file matched
  // it.
  if (name.find_first_of("*?") != std::string::npos) return write("Bad command or file name\r\n");
  const std::string ext = extension_of(name);
  std::vector<std::string> bases = {name};
  // The name as typed comes first, so the current folder wins over PATH. A name with a drive or
  // folder is looked for only there.
  if (name.find_first_of("\\:") == std::string::npos)
    for (const std::string& dir : path_folders()) bases.push_back(dir + name);
  std::vector<std::string> candidates;
  for (const std::string& base : bases) {
    if (ext.empty()) {
      // All three extensions are tried in one folder before the next folder, so a RUN.BAT in the
      // current folder wins over a RUN.COM on PATH.
      for (const char* e : {".COM", ".EXE", ".BAT"}) candidates.push_back(base + e);
    } else {
      candidates.push_back(base);
    }
  }
  try_candidates(std::move(candidates), 0, tail);
}

// Each candidate costs a DOS call, so the search goes on from the result handler with the next
// index instead of looping. The first file found ends it, and running past the end gives the error
// message.
void Shell::try_candidates(std::vector<std::string> candidates, std::size_t at, std::string tail) {
  if (at >= candidates.size()) return write("Bad command or file name\r\n");
  const std::string path = candidates[at];
  // Skipped because the path buffer would cut it, and the shortened name could match another file.
  if (path.size() > kPathMax) return try_candidates(std::move(candidates), at + 1, std::move(tail));
  // Find first writes its result to the current DTA, so this points it at the shell's own area
  // beforehand.
  dos([this](Regs& r) {
    r.set_ax(0x1A00);
    r.set_dx(kDta);
  });
  dos(
      [this, path](Regs& r) {
        put_path(path);
        r.set_ax(0x4E00);
        // With attribute 0 folders, hidden files and system files do not match.
        r.set_cx(0);  // plain files only
        r.set_dx(kPathBuffer);
      },
      [this, candidates = std::move(candidates), at, tail](const Regs&, bool missing) mutable {
        if (missing) return try_candidates(std::move(candidates), at + 1, std::move(tail));
        start_found(candidates[at], tail);
      });
}

void Shell::start_found(const std::string& path, const std::string& tail) {
  const std::string ext = extension_of(path);
  if (ext == "COM" || ext == "EXE") return exec(path, tail);
  if (ext == "BAT") return run_batch(path, tail);
  // DOS's shell runs nothing else by name, whatever the file holds: a data
  // file typed at the prompt must never start as code. EXEC itself takes any
  // name, which is how the loader starts QVND.000.
  write("Bad command or file name\r\n");
}

void Shell::run_batch(const std::string& path, const std::string& tail) {
  read_file(path, kBatchLimit, [this, path, tail](std::optional<std::string> text) {
    if (!text) return write("Batch file missing\r\n");
    const auto eof = text->find(static_cast<char>(kEndOfFile));
    // Text after the end-of-file mark is not run, even if the file goes on.
    if (eof != std::string::npos) text->resize(eof);
    std::vector<std::string> args = {path};
    for (const std::string& w : words(tail)) args.push_back(w);
    std::deque<std::string> lines;
    std::string cur;
    auto finish_line = [&] {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      // %0-%9 are the batch file and its arguments; %% is a percent sign.
      std::string out;
      for (std::size_t i = 0; i < cur.size(); ++i) {
        // With arguments A and B, "copy %1 %2 %3" becomes "copy A B " since a missing argument
        // gives nothing. Other uses stay as typed: %PATH% is not replaced by the variable.
        if (cur[i] == '%' && i + 1 < cur.size()) {
          const char n = cur[i + 1];
          if (n == '%') {
            out += '%';
            ++i;
            continue;
          }
          if (n >= '0' && n <= '9') {
            const auto k = static_cast<std::size_t>(n - '0');
            if (k < args.size()) out += args[k];
            ++i;
            continue;
          }
        }
        out += cur[i];
      }
      lines.push_back(out);
      cur.clear();
    };
    for (char c : *text) {
      if (c == '\n') {
        finish_line();
      } else {
        cur += c;
      }
    }
    // The last line may lack a line feed and still counts.
    if (!cur.empty()) finish_line();
    // A batch file started from a batch file takes the rest over.
    batch_ = std::move(lines);
    batch_args_ = std::move(args);
  });
}

// Reads a file in pieces of at most 1024 bytes and calls done once, after the file is closed. A
// file that cannot be opened gives nothing, while an empty one gives an empty string. Text is cut
// at limit without a sign of it. When the path is too long, done runs directly, before this method
// returns.
void Shell::read_file(const std::string& path, std::size_t limit,
                      std::function<void(std::optional<std::string>)> done) {
  if (path.size() > kPathMax) return done(std::nullopt);
  auto text = std::make_shared<std::string>();
  dos(
      [this, path](Regs& r) {
        put_path(path);
        r.set_ax(0x3D00);
        r.set_dx(kPathBuffer);
      },
      [this, text, limit, done](const Regs& opened, bool failed) {
        if (failed) return done(std::nullopt);
        const std::uint16_t handle = opened.ax();
        // The function has to plan itself again after each piece, so it holds a shared pointer to
        // itself, and its text and handle live on between steps.
        auto next = std::make_shared<std::function<void()>>();
        *next = [this, text, limit, done, handle, next] {
          dos(
              [handle, text, limit](Regs& r) {
                r.set_ax(0x3F00);
                r.set_bx(handle);
                // The last request shrinks to what is left below limit, so the text cannot grow
                // past it.
                r.set_cx(static_cast<std::uint16_t>(std::min<std::size_t>(kReadChunk, limit - text->size())));
                r.set_dx(kReadBuffer);
              },
              [this, text, limit, done, handle, next](const Regs& r, bool failed) {
                // A read error counts as the end of the file, and the text read so far is handed
                // over.
                const std::uint16_t n = failed ? 0 : r.ax();
                for (std::uint32_t i = 0; i < n; ++i)
                  text->push_back(static_cast<char>(ctx_.memory.read8(linear(ctx_.psp, kReadBuffer) + i)));
                if (n > 0 && text->size() < limit) return (*next)();
                *next = nullptr;  // the chain ends: no cycle keeps it alive
                dos(
                    [handle](Regs& c) {
                      c.set_ax(0x3E00);
                      c.set_bx(handle);
                    },
                    [text, done](const Regs&, bool) { done(*text); });
              });
        };
        (*next)();
      });
}

void Shell::exec(const std::string& program, const std::string& rest) {
  // A length byte, 126 characters and the carriage return fill the 128 bytes from 1D0h up to the
  // path buffer at 250h.
  std::string tail = rest.substr(0, 126);
  dos(
      [this, program, tail](Regs& r) {
        GuestMemory& m = ctx_.memory;
        m.write_asciz(linear(ctx_.psp, kPath), program.substr(0, kPathMax));
        const std::uint32_t t = linear(ctx_.psp, kTail);
        m.write8(t, static_cast<std::uint8_t>(tail.size()));
        m.write(t + 1, std::span(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()));
        m.write8(t + 1 + static_cast<std::uint32_t>(tail.size()), 0x0D);
        // The child's two FCBs come from the first two words of the tail; a missing word gives a
        // blank name on the current drive.
        const auto args = words(tail);
        parse_fcb(m, linear(ctx_.psp, kFcb1), args.size() > 0 ? args[0] : "");
        parse_fcb(m, linear(ctx_.psp, kFcb2), args.size() > 1 ? args[1] : "");
        const std::uint32_t pb = linear(ctx_.psp, kParamBlock);
        m.write16(pb + 0, 0);  // a copy of the shell's environment
        // Far pointers are stored offset first, then segment, here always the shell's own.
        m.write16(pb + 2, kTail);
        m.write16(pb + 4, ctx_.psp);
        m.write16(pb + 6, kFcb1);
        m.write16(pb + 8, ctx_.psp);
        m.write16(pb + 10, kFcb2);
        m.write16(pb + 12, ctx_.psp);
        r.set_ax(0x4B00);
        r.set_dx(kPath);
        r.set_bx(kParamBlock);
      },
      [this](const Regs& r, bool carry) {
        // This runs when the child has ended, or at once if EXEC refused it. Carry separates the
        // two, and AX then holds the error code.
        if (carry) return write(error_text(r.ax()));
        // Function 4Dh answers once for a child, so the code is kept for exit_shell. The end type
        // in AH is not used.
        dos([](Regs& q) { q.set_ax(0x4D00); }, [this](const Regs& q, bool) { last_return_code_ = q.al(); });
      });
}

void Shell::exit_shell() {
  // The shell ends with the last child's return code in AL; it is read when the call is issued.
  dos([this](Regs& r) { r.set_ax(static_cast<std::uint16_t>(0x4C00 | (last_return_code_ & 0xFF))); });
}

void Shell::cls() {
  // Scrolling by 0 lines clears the window. It runs from row 0, column 0 to row 18h (24), column
  // 4Fh (79), and attribute 07h fills it.
  plan({[](Regs& r) {
          r.set_ax(0x0600);
          r.set_bx(0x0700);
          r.set_cx(0);
          r.set_dx(0x184F);
        },
        {},
        true});
  // The scroll leaves the cursor where it was, so it is moved to the top left corner of page 0.
  plan({[](Regs& r) {
          r.set_ax(0x0200);
          r.set_bx(0);
          r.set_dx(0);
        },
        {},
        true});
  // The next prompt then leaves out its leading line break and stands on the top line.
  first_prompt_ = true;
}

// Collects all entries that match, then calls done once with them and 0, or with an empty list and
// the DOS error code if find first fails.
void Shell::search(const std::string& spec, std::uint8_t attributes,
                   std::function<void(std::vector<Found>, std::uint16_t)> done) {
  auto found = std::make_shared<std::vector<Found>>();
  // Copies the entry out at once, because the next find call overwrites the DTA.
  auto take = [this, found] {
    const std::uint32_t d = linear(ctx_.psp, kDta);
    Found f;
    f.name = ctx_.memory.read_asciz(d + kFoundName, 13);
    f.attributes = ctx_.memory.read8(d + kFoundAttributes);
    f.time = ctx_.memory.read16(d + kFoundTime);
    f.date = ctx_.memory.read16(d + kFoundDate);
    f.size = ctx_.memory.read32(d + kFoundSize);
    found->push_back(f);
  };
  auto next = std::make_shared<std::function<void()>>();
  *next = [this, found, take, done, next] {
    // Find next continues from the state that find first left in the DTA, so nothing may search or
    // write there in between. Staging these calls ahead of the queue ensures that.
    dos([](Regs& r) { r.set_ax(0x4F00); },
        [found, take, done, next](const Regs&, bool end) {
          if (end) {
            *next = nullptr;
            return done(std::move(*found), 0);
          }
          take();
          (*next)();
        });
  };
  dos([this](Regs& r) {
    r.set_ax(0x1A00);
    r.set_dx(kDta);
  });
  dos(
      [this, spec, attributes](Regs& r) {
        put_path(spec);
        r.set_ax(0x4E00);
        r.set_cx(attributes);
        r.set_dx(kPathBuffer);
      },
      [found, take, done, next](const Regs& r, bool failed) {
        if (failed) {
          *next = nullptr;
          return done({}, r.ax());
        }
        take();
        (*next)();
      });
}

// Has DOS turn a typed name into a full one with drive and folders. The answer is empty and an
// error code is given on failure. A path that is too long reports 03h, path not found, without a
// DOS call.
void Shell::full_path(const std::string& path, std::function<void(std::optional<std::string>, std::uint16_t)> done) {
  if (path.size() > kPathMax) return done(std::nullopt, 0x03);
  dos(
      [this, path](Regs& r) {
        put_path(path);
        r.set_ax(0x6000);
        r.set_si(kPathBuffer);
        r.set_di(kAnswer);
      },
      [this, done](const Regs& r, bool failed) {
        if (failed) return done(std::nullopt, r.ax());
        done(ctx_.memory.read_asciz(linear(ctx_.psp, kAnswer), 128), 0);
      });
}

void Shell::builtin_dir(const std::string& args) {
  const std::string spec = args.empty() ? "*.*" : words(args).front();
  // A folder named without a pattern lists everything in it.
  if (spec.find_first_of("*?") != std::string::npos) return list_directory(spec);
  // One match that is a folder means its contents are wanted: GAMES becomes GAMES\*.*. The error
  // is ignored here, as list_directory searches again and gives the message.
  search(spec, kDirectory, [this, spec](std::vector<Found> found, std::uint16_t) {
    const bool folder = found.size() == 1 && (found[0].attributes & kDirectory);
    const bool root = spec.back() == '\\' || spec.back() == ':';
    if (folder || root) return list_directory(spec + (root ? "*.*" : "\\*.*"));
    list_directory(spec);
  });
}

void Shell::list_directory(const std::string& typed) {
  full_path(typed, [this](std::optional<std::string> full, std::uint16_t error) {
    if (!full) return write(error == 0x0F ? "Invalid drive specification\r\n" : "Path not found\r\n");
    const auto cut = full->find_last_of('\\');
    std::string folder = full->substr(0, cut);
    std::string pattern = full->substr(cut + 1);
    // C:\*.* splits into "C:" and "*.*"; without the backslash, C: would mean the current folder
    // of that drive.
    if (folder.size() == 2) folder += '\\';
    // A pattern without a dot matches any extension, so DIR READ* lists READ.ME as well.
    if (pattern.find('.') == std::string::npos) pattern += ".*";
    const std::string drive = full->substr(0, 1);
    const std::string spec = (folder.back() == '\\' ? folder : folder + "\\") + pattern;
    search(spec, kDirectory, [this, drive, folder](std::vector<Found> found, std::uint16_t error) {
      std::string out = "\r\n Volume in drive " + drive + " has no label\r\n Directory of " + folder + "\r\n\r\n";
      if (error == 0x03) return write("Path not found\r\n");
      if (found.empty()) return write(out + "File not found\r\n");
      std::uint64_t bytes = 0;
      for (const Found& e : found) {
        const auto dot = e.name.find('.');
        // The entries "." and ".." consist of dots, so splitting them at the first dot would leave
        // an empty name.
        const bool special = e.name == "." || e.name == "..";
        const std::string base = special ? e.name : e.name.substr(0, dot);
        const std::string ext = special || dot == std::string::npos ? "" : e.name.substr(dot + 1);
        char line[96];
        // The date holds the years since 1980 in its top 7 bits, then 4 bits of month and 5 of
        // day: 2A21h is 21, 1 and 1, so 01-01-01. The time holds 5 bits of hour and 6 of minute:
        // 6BC0h is 13:30, shown as 1:30p.
        const int year = 1980 + (e.date >> 9), month = (e.date >> 5) & 15, day = e.date & 31;
        const int hour = e.time >> 11, minute = (e.time >> 5) & 63;
        const std::string size = (e.attributes & kDirectory) ? "<DIR>    " : with_commas(e.size);
        std::snprintf(line, sizeof line, "%-8.8s %-3.3s %14s %02d-%02d-%02d  %2d:%02d%c\r\n", base.c_str(), ext.c_str(),
                      size.c_str(), month, day, year % 100, (hour % 12) == 0 ? 12 : hour % 12, minute,
                      hour < 12 ? 'a' : 'p');
        out += line;
        bytes += e.size;
      }
      // Folders count too, as do "." and "..".
      const std::size_t files = found.size();
      dos(
          [drive](Regs& r) {
            r.set_ax(0x3600);
            r.set_dl(static_cast<std::uint8_t>(drive[0] - 'A' + 1));
          },
          [this, out, files, bytes](const Regs& r, bool) {
            // Free space is sectors per cluster times free clusters times bytes per sector: 8 *
            // 1000 * 512 = 4,096,000. The first factor is widened to 64 bits, as the product can
            // exceed 32. FFFFh in AX means an invalid drive and shows 0.
            const std::uint64_t free_bytes = r.ax() == 0xFFFF ? 0 : std::uint64_t{r.ax()} * r.bx() * r.cx();
            char totals[128];
            std::snprintf(totals, sizeof totals, "%9zu file(s) %14s bytes\r\n%34s bytes free\r\n", files,
                          with_commas(bytes).c_str(), with_commas(free_bytes).c_str());
            write(out + totals);
          });
    });
  });
}

void Shell::builtin_type(const std::string& args) {
  if (args.empty()) return write("Required parameter missing\r\n");
  const std::string name = words(args).front();
  if (name.size() > kPathMax) return write("File not found - " + name + "\r\n");
  dos(
      [this, name](Regs& r) {
        put_path(name);
        r.set_ax(0x3D00);
        r.set_dx(kPathBuffer);
      },
      [this, name](const Regs& r, bool failed) {
        if (failed) return write(r.ax() == 0x05 ? "Access denied\r\n" : "File not found - " + name + "\r\n");
        type_next(r.ax());
      });
}

// TYPE copies the file to standard output a chunk at a time and stops at the
// end-of-file character, where DOS text files end.
void Shell::type_next(std::uint16_t handle) {
  dos(
      [handle](Regs& r) {
        r.set_ax(0x3F00);
        r.set_bx(handle);
        r.set_cx(kReadChunk);
        r.set_dx(kReadBuffer);
      },
      [this, handle](const Regs& r, bool failed) {
        // A failed read ends the copy like the end of the file does.
        std::uint16_t n = failed ? 0 : r.ax();
        bool end = n == 0;
        for (std::uint16_t i = 0; i < n; ++i) {
          if (ctx_.memory.read8(linear(ctx_.psp, static_cast<std::uint16_t>(kReadBuffer + i))) == kEndOfFile) {
            // Bytes before the mark are still written, the mark itself is not.
            n = i;
            end = true;
            break;
          }
        }
        // The bytes are written straight from the read buffer. The write is planned before the
        // next read, which would otherwise replace them first.
        if (n > 0)
          dos([n](Regs& w) {
            w.set_ax(0x4000);
            w.set_bx(1);
            w.set_cx(n);
            w.set_dx(kReadBuffer);
          });
        if (!end) return type_next(handle);
        dos([handle](Regs& c) {
          c.set_ax(0x3E00);
          c.set_bx(handle);
        });
      });
}

// Guest memory holds the only copy of the variables, so they are read from there each time. The
// block is a row of zero-ended strings, and an empty string closes it; the size check ends the
// scan if that mark is absent.
std::vector<std::string> Shell::environment() const {
  std::vector<std::string> out;
  const std::uint32_t base = linear(ctx_.environment, 0);
  const std::uint32_t size = std::uint32_t{kEnvironmentParagraphs} * 16;
  std::uint32_t at = 0;
  while (at < size && ctx_.memory.read8(base + at) != 0) {
    std::string s = ctx_.memory.read_asciz(base + at, size - at);
    out.push_back(s);
    at += static_cast<std::uint32_t>(s.size()) + 1;
  }
  return out;
}

// Rewrites the whole block with the new variable at its end. An empty value removes the variable.
// Names are stored in upper case and compared without regard to case. Gives false and leaves the
// block as it was if the result does not fit.
bool Shell::set_variable(const std::string& name, const std::string& value) {
  std::vector<std::string> vars = environment();
  const std::string key = upper(name) + "=";
  vars.erase(std::remove_if(vars.begin(), vars.end(),
                            [&](const std::string& v) { return upper(v.substr(0, key.size())) == key; }),
             vars.end());
  if (!value.empty()) vars.push_back(key + value);
  std::size_t total = 1;
  for (const auto& v : vars) total += v.size() + 1;
  if (total > std::size_t{kEnvironmentParagraphs} * 16) return false;
  const std::uint32_t base = linear(ctx_.environment, 0);
  // Clearing first also supplies the closing zero byte after the last string.
  ctx_.memory.fill(base, std::size_t{kEnvironmentParagraphs} * 16, 0);
  std::uint32_t at = base;
  for (const auto& v : vars) {
    ctx_.memory.write_asciz(at, v);
    at += static_cast<std::uint32_t>(v.size()) + 1;
  }
  return true;
}

void Shell::builtin_set(const std::string& rest) {
  const std::string args = trim(rest);
  if (args.empty()) {
    std::string out;
    for (const auto& v : environment()) out += v + "\r\n";
    return write(out);
  }
  const auto eq = args.find('=');
  if (eq == std::string::npos) return write("Syntax error\r\n");
  // As in DOS, blanks around the equals sign stay part of the name and the value.
  const std::string name = args.substr(0, eq);
  if (trim(name).empty()) return write("Syntax error\r\n");
  if (!set_variable(name, args.substr(eq + 1))) write("Out of environment space\r\n");
}

void Shell::builtin_ver() {
  dos([](Regs& r) { r.set_ax(0x3000); },
      [this](const Regs& r, bool) {
        char buf[64];
        // DOS returns the major number in AL and the minor in AH, in hundredths: AL = 3 and AH =
        // 30 print 3.30.
        std::snprintf(buf, sizeof buf, "\r\nDOS Version %d.%02d\r\n", r.al(), r.ah());
        write(buf);
      });
}

// The memory control blocks, from the first (its segment is the word before
// the list of lists) to the 'Z' block. Each is a paragraph before its block:
// type, owner (0 free, 8 DOS), size in paragraphs, and from DOS 4 on the
// owner's name at 08h of the MCB of the owner's PSP block.
void Shell::builtin_mem() {
  dos([](Regs& r) { r.set_ax(0x5200); },
      [this](const Regs& r, bool) {
        const GuestMemory& m = ctx_.memory;
        // Function 52h returns the list of lists in ES:BX, so ES here is DOS's segment and not the
        // shell's.
        std::uint16_t mcb = m.read16(linear(r.es, static_cast<std::uint16_t>(r.bx() - 2)));
        std::string out = "\r\n Segment  Owner      Bytes  Name\r\n";
        std::uint32_t largest = 0;
        // The bound ends the walk if damaged blocks lead back to one another.
        for (int guard = 0; guard < 0x1000; ++guard) {
          const std::uint32_t at = std::uint32_t{mcb} << 4;
          const auto type = static_cast<char>(m.read8(at));
          if (type != 'M' && type != 'Z') return write(out + "\r\nMemory allocation error\r\n");
          const std::uint16_t owner = m.read16(at + 1), paragraphs = m.read16(at + 3);
          std::string name;
          if (owner == 0) {
            name = "(free)";
            largest = std::max<std::uint32_t>(largest, paragraphs);
          } else if (owner == 8) {
            name = "DOS";
          } else {
            // The PSP's own control block lies one paragraph below it, and the name starts at its
            // byte 8.
            name = m.read_asciz((std::uint32_t{owner} - 1) * 16 + 8, 8);
          }
          char line[80];
          std::snprintf(line, sizeof line, "   %04X    %04X  %9u  %s\r\n", mcb + 1, owner, paragraphs * 16u,
                        name.c_str());
          out += line;
          if (type == 'Z') break;
          // The extra 1 steps over the control block itself: one at 1000h with 20h paragraphs is
          // followed by one at 1021h.
          mcb = static_cast<std::uint16_t>(mcb + paragraphs + 1);
        }
        char tail[80];
        std::snprintf(tail, sizeof tail, "\r\nLargest free block: %u bytes\r\n", largest * 16);
        write(out + tail);
      });
}

void Shell::builtin_cd(const std::string& args) {
  // Without a folder to go to, the command shows the current one: of the given drive for "CD A:",
  // else of the current drive, which must be asked for first.
  if (args.empty() || (args.size() == 2 && args[1] == ':')) {
    auto show = [this](int drive) {
      dos(
          [drive](Regs& r) {
            r.set_ax(0x4700);
            // Function 47h counts from 1 for A:, since 0 stands for the current drive, while 19h
            // counts from 0.
            r.set_dl(static_cast<std::uint8_t>(drive + 1));
            r.set_si(kAnswer);
          },
          [this, drive](const Regs&, bool failed) {
            if (failed) return write("Invalid drive specification\r\n");
            write(std::string(1, static_cast<char>('A' + drive)) + ":\\" +
                  ctx_.memory.read_asciz(linear(ctx_.psp, kAnswer), 64) + "\r\n");
          });
    };
    if (!args.empty()) return show(std::toupper(static_cast<unsigned char>(args[0])) - 'A');
    return dos([](Regs& r) { r.set_ax(0x1900); }, [show](const Regs& r, bool) { show(r.al()); });
  }
  const std::string target = words(args).front();
  // A cut path could name another existing folder, so it is refused here.
  if (target.size() > kPathMax) return write("Invalid directory\r\n");
  dos(
      [this, target](Regs& r) {
        put_path(target);
        r.set_ax(0x3B00);
        r.set_dx(kPathBuffer);
      },
      [this](const Regs&, bool failed) {
        if (failed) write("Invalid directory\r\n");
      });
}

}  // namespace qvn::vpc::dos
