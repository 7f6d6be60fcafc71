#include "vpc/dos/shell.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace qvn::vpc::dos {

namespace {

constexpr std::uint16_t kLineBuffer = 0x100;
constexpr std::uint8_t kLineMax = 128;
constexpr std::uint16_t kParamBlock = 0x190;
constexpr std::uint16_t kFcb1 = 0x1A0;
constexpr std::uint16_t kFcb2 = 0x1B0;
constexpr std::uint16_t kTail = 0x1D0;
constexpr std::uint16_t kPath = 0x250;
constexpr std::uint16_t kRedirectPath = 0x2D0;
constexpr std::uint16_t kOutput = 0x300;
constexpr std::size_t kOutputChunk = 2048;
// What INT 21h 36h reports for every drive.
constexpr std::uint32_t kFreeClusters = 16384;
constexpr std::uint32_t kClusterBytes = 64 * 512;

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
  if (t.size() >= 2 && t[1] == ':' && std::isalpha(static_cast<unsigned char>(t[0]))) {
    m.write8(fcb, static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(t[0])) - 'A' + 1));
    i = 2;
  }
  auto sep = [](char c) { return c == ' ' || c == '\t' || c == '/' || c == ',' || c == ';' || c == '=' || c == '+' || c == '\\'; };
  std::string name, ext;
  while (i < t.size() && !sep(t[i]) && t[i] != '.') name += t[i++];
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && !sep(t[i]) && t[i] != '.') ext += t[i++];
  }
  const std::string form = fcb_form(upper(name.substr(0, 8)) + (ext.empty() ? "" : "." + upper(ext.substr(0, 3))));
  for (std::uint32_t k = 0; k < 11; ++k) m.write8(fcb + 1 + k, static_cast<std::uint8_t>(form[k]));
}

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
  switch (code) {
    case 0x08: return "Program too big to fit in memory\r\n";
    case 0x0B: return "Bad format of program file\r\n";
    case 0x05: return "Access denied\r\n";
    case 0x0A: return "Bad environment\r\n";
    default: return "Bad command or file name\r\n";
  }
}

}  // namespace

Shell::Shell(Context context, std::vector<std::string> startup_commands)
    : ctx_(std::move(context)), startup_(startup_commands.begin(), startup_commands.end()) {}

void Shell::step(Regs& cpu) {
  if (pending_) {
    Call call = std::move(*pending_);
    pending_.reset();
    if (call.done) call.done(cpu, cpu.flag(Regs::kCarry));
  }
  if (!halted_) {
    while (queue_.empty()) {
      if (!startup_.empty()) {
        const std::string line = startup_.front();
        startup_.pop_front();
        run_command(line);
      } else {
        plan_prompt();
      }
    }
  }
  if (halted_) {
    cpu.set_flag(Regs::kZero, true);
    return;
  }
  Call call = std::move(queue_.front());
  queue_.pop_front();
  cpu.ds = ctx_.psp;
  cpu.es = ctx_.psp;
  call.setup(cpu);
  cpu.set_flag(Regs::kZero, false);
  cpu.set_flag(Regs::kCarry, call.video);
  pending_ = std::move(call);
}

std::string Shell::prompt() const {
  const int d = ctx_.files.current_drive();
  auto cwd = ctx_.files.current_directory(d);
  return std::string(1, static_cast<char>('A' + d)) + ":\\" + (cwd.ok() ? cwd.value : "") + ">";
}

void Shell::write(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); at += kOutputChunk) {
    const std::string chunk = text.substr(at, kOutputChunk);
    queue_.push_back({[this, chunk](Regs& r) {
                        ctx_.memory.write(linear(ctx_.psp, kOutput),
                                          std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
                        r.set_ax(0x4000);
                        r.set_bx(1);
                        r.set_cx(static_cast<std::uint16_t>(chunk.size()));
                        r.set_dx(kOutput);
                      },
                      {}});
  }
}

void Shell::plan_prompt() {
  write((first_prompt_ ? "" : "\r\n") + prompt());
  first_prompt_ = false;
  queue_.push_back({[this](Regs& r) {
                      ctx_.memory.write8(linear(ctx_.psp, kLineBuffer), kLineMax);
                      ctx_.memory.write8(linear(ctx_.psp, kLineBuffer + 1), 0);
                      r.set_ax(0x0A00);
                      r.set_dx(kLineBuffer);
                      reading_line_ = true;
                    },
                    [this](const Regs&, bool) {
                      reading_line_ = false;
                      const std::uint32_t buf = linear(ctx_.psp, kLineBuffer);
                      const std::uint8_t n = std::min<std::uint8_t>(ctx_.memory.read8(buf + 1), kLineMax - 1);
                      std::string line;
                      for (std::uint32_t i = 0; i < n; ++i) line += static_cast<char>(ctx_.memory.read8(buf + 2 + i));
                      // The line input echoes only the carriage return.
                      write("\n");
                      run_command(line);
                    }});
}

void Shell::run_command(const std::string& raw) {
  const std::string line = trim(raw);
  const auto gt = line.find('>');
  if (gt == std::string::npos) return run_simple(line);
  const bool append = gt + 1 < line.size() && line[gt + 1] == '>';
  const auto target = words(line.substr(gt + (append ? 2 : 1)));
  if (target.empty()) return write("Syntax error\r\n");
  run_redirected(trim(line.substr(0, gt)), target.front(), append);
}

void Shell::run_redirected(const std::string& command, const std::string& file, bool append) {
  auto set_path = [this, file](Regs& r) {
    ctx_.memory.write_asciz(linear(ctx_.psp, kRedirectPath), file.substr(0, 47));
    r.set_dx(kRedirectPath);
  };
  auto opened = [this, command](const Regs& r, bool carry) {
    if (carry) {
      restore_output();
      write("File creation error\r\n");
      return;
    }
    redirect_handle_ = r.ax();
    queue_.push_back({[this](Regs& q) {
                        q.set_ax(0x4600);
                        q.set_bx(redirect_handle_);
                        q.set_cx(1);
                      },
                      {}});
    queue_.push_back({[this](Regs& q) {
                        q.set_ax(0x3E00);
                        q.set_bx(redirect_handle_);
                      },
                      [this, command](const Regs&, bool) {
                        run_simple(command);
                        restore_output();
                      }});
  };
  queue_.push_back({[](Regs& r) {
                      r.set_ax(0x4500);
                      r.set_bx(1);
                    },
                    [this, set_path, opened, append](const Regs& r, bool carry) {
                      if (carry) return write("Too many open files\r\n");
                      saved_output_ = r.ax();
                      if (!append) {
                        queue_.push_back({[set_path](Regs& q) {
                                            set_path(q);
                                            q.set_ax(0x3C00);
                                            q.set_cx(0);
                                          },
                                          opened});
                        return;
                      }
                      // Appending: open for writing and go to the end, or create.
                      queue_.push_back({[set_path](Regs& q) {
                                          set_path(q);
                                          q.set_ax(0x3D01);
                                        },
                                        [this, set_path, opened](const Regs& q, bool failed) {
                                          if (failed) {
                                            queue_.push_back({[set_path](Regs& c) {
                                                                set_path(c);
                                                                c.set_ax(0x3C00);
                                                                c.set_cx(0);
                                                              },
                                                              opened});
                                            return;
                                          }
                                          const std::uint16_t h = q.ax();
                                          queue_.push_back({[h](Regs& c) {
                                                              c.set_ax(0x4202);
                                                              c.set_bx(h);
                                                              c.set_cx(0);
                                                              c.set_dx(0);
                                                            },
                                                            [opened, h](const Regs& c, bool carry) {
                                                              Regs with_handle = c;
                                                              with_handle.set_ax(h);
                                                              opened(with_handle, carry);
                                                            }});
                                        }});
                    }});
}

void Shell::restore_output() {
  if (saved_output_ == 0xFFFF) return;
  queue_.push_back({[this](Regs& r) {
                      r.set_ax(0x4600);
                      r.set_bx(saved_output_);
                      r.set_cx(1);
                    },
                    {}});
  queue_.push_back({[this](Regs& r) {
                      r.set_ax(0x3E00);
                      r.set_bx(saved_output_);
                    },
                    [this](const Regs&, bool) { saved_output_ = 0xFFFF; }});
}

void Shell::run_simple(const std::string& line) {
  if (line.empty()) return;
  if (line.size() == 2 && line[1] == ':') {
    const int d = std::toupper(static_cast<unsigned char>(line[0])) - 'A';
    if (d < 0 || d >= 26 || !ctx_.files.set_current_drive(d).ok()) write("Invalid drive specification\r\n");
    return;
  }
  std::size_t end = line.find_first_of(" \t/");
  if (end == std::string::npos) end = line.size();
  std::string name = line.substr(0, end);
  std::string rest = line.substr(end);
  // "CD.." and "CD\DIR" need no blank after the command.
  const std::string uname = upper(name);
  for (const char* cmd : {"CD", "CHDIR"}) {
    const std::string c = cmd;
    if (uname.size() > c.size() && uname.compare(0, c.size(), c) == 0 && (uname[c.size()] == '.' || uname[c.size()] == '\\')) {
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
  if (cmd == "VER") {
    char buf[64];
    std::snprintf(buf, sizeof buf, "\r\nDOS Version %d.%02d\r\n", ctx_.version_major, ctx_.version_minor);
    return write(buf);
  }
  if (cmd == "MEM") return write(ctx_.memory_report());
  if (cmd == "EXIT") return exit_shell();
  if (cmd == "ECHO") return write(args.empty() ? "ECHO is on\r\n" : args + "\r\n");
  if (cmd == "REM") return;
  auto program = find_program(name);
  if (!program) return write("Bad command or file name\r\n");
  exec(*program, rest);
}

std::optional<std::string> Shell::find_program(const std::string& name) const {
  const bool has_ext = name.find('.', name.find_last_of("\\:") == std::string::npos ? 0 : name.find_last_of("\\:")) !=
                       std::string::npos;
  auto try_at = [&](const std::string& base) -> std::optional<std::string> {
    std::vector<std::string> candidates;
    if (has_ext) {
      candidates.push_back(base);
    } else {
      candidates.push_back(base + ".COM");
      candidates.push_back(base + ".EXE");
    }
    for (const std::string& c : candidates) {
      auto r = ctx_.files.resolve(c);
      if (r.ok() && r.value.existing && !r.value.is_directory) return r.value.path.text();
    }
    return std::nullopt;
  };
  if (name.find_first_of("\\:") != std::string::npos) return try_at(name);
  if (auto here = try_at(name)) return here;
  for (const std::string& var : environment()) {
    if (upper(var.substr(0, 5)) != "PATH=") continue;
    std::string list = var.substr(5);
    std::size_t start = 0;
    while (start <= list.size()) {
      auto semi = list.find(';', start);
      std::string dir = trim(list.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
      if (!dir.empty()) {
        if (dir.back() != '\\') dir += '\\';
        if (auto found = try_at(dir + name)) return found;
      }
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }
  return std::nullopt;
}

void Shell::exec(const std::string& program, const std::string& rest) {
  std::string tail = rest.substr(0, 126);
  queue_.push_back({[this, program, tail](Regs& r) {
                      GuestMemory& m = ctx_.memory;
                      m.write_asciz(linear(ctx_.psp, kPath), program.substr(0, 127));
                      const std::uint32_t t = linear(ctx_.psp, kTail);
                      m.write8(t, static_cast<std::uint8_t>(tail.size()));
                      m.write(t + 1, std::span(reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()));
                      m.write8(t + 1 + static_cast<std::uint32_t>(tail.size()), 0x0D);
                      const auto args = words(tail);
                      parse_fcb(m, linear(ctx_.psp, kFcb1), args.size() > 0 ? args[0] : "");
                      parse_fcb(m, linear(ctx_.psp, kFcb2), args.size() > 1 ? args[1] : "");
                      const std::uint32_t pb = linear(ctx_.psp, kParamBlock);
                      m.write16(pb + 0, 0);  // a copy of the shell's environment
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
                      if (carry) {
                        write(error_text(r.ax()));
                        return;
                      }
                      queue_.push_front({[](Regs& q) { q.set_ax(0x4D00); },
                                         [this](const Regs& q, bool) { last_return_code_ = q.al(); }});
                    }});
}

void Shell::exit_shell() {
  queue_.push_back({[this](Regs& r) { r.set_ax(static_cast<std::uint16_t>(0x4C00 | (last_return_code_ & 0xFF))); }, {}});
}

void Shell::cls() {
  queue_.push_back({[](Regs& r) {
                      r.set_ax(0x0600);
                      r.set_bx(0x0700);
                      r.set_cx(0);
                      r.set_dx(0x184F);
                    },
                    {},
                    true});
  queue_.push_back({[](Regs& r) {
                      r.set_ax(0x0200);
                      r.set_bx(0);
                      r.set_dx(0);
                    },
                    {},
                    true});
  first_prompt_ = true;
}

void Shell::builtin_dir(const std::string& args) {
  std::string spec = args.empty() ? "*.*" : words(args).front();
  auto r = ctx_.files.resolve(spec, true);
  if (r.ok() && r.value.existing && r.value.is_directory) {
    spec += (spec.back() == '\\' || spec.back() == ':') ? "*.*" : "\\*.*";
    r = ctx_.files.resolve(spec, true);
  }
  if (!r.ok()) return write(r.error == DosError::kInvalidDrive ? "Invalid drive specification\r\n" : "Path not found\r\n");
  DosPath dir = r.value.path;
  std::string pattern = dir.parts.empty() ? "*.*" : dir.parts.back();
  if (!dir.parts.empty()) dir.parts.pop_back();
  if (pattern.find('.') == std::string::npos) pattern += ".*";
  const std::string p11 = fcb_form(pattern);
  std::string out = "\r\n Volume in drive " + std::string(1, static_cast<char>('A' + dir.drive)) +
                    " has no label\r\n Directory of " + dir.text() + "\r\n\r\n";
  int files = 0;
  std::uint64_t bytes = 0;
  std::vector<DirEntry> entries = ctx_.files.list(r.value.host_dir);
  for (const DirEntry& e : entries) {
    if (e.attributes & (attr::kHidden | attr::kSystem)) continue;
    if (!fcb_match(p11, fcb_form(e.dos_name))) continue;
    const std::string f = fcb_form(e.dos_name);
    char line[80];
    const int year = 1980 + (e.dos_date >> 9), month = (e.dos_date >> 5) & 15, day = e.dos_date & 31;
    const int hour = e.dos_time >> 11, minute = (e.dos_time >> 5) & 63;
    const std::string size = (e.attributes & attr::kDirectory) ? "<DIR>    " : with_commas(e.size);
    std::snprintf(line, sizeof line, "%-8.8s %-3.3s %14s %02d-%02d-%02d  %2d:%02d%c\r\n", f.substr(0, 8).c_str(),
                  f.substr(8).c_str(), size.c_str(), month, day, year % 100, (hour % 12) == 0 ? 12 : hour % 12,
                  minute, hour < 12 ? 'a' : 'p');
    out += line;
    ++files;
    bytes += e.size;
  }
  if (files == 0) return write(out + "File not found\r\n");
  char tot[80];
  std::snprintf(tot, sizeof tot, "%9d file(s) %14s bytes\r\n%34s bytes free\r\n", files, with_commas(bytes).c_str(),
                with_commas(std::uint64_t{kFreeClusters} * kClusterBytes).c_str());
  write(out + tot);
}

void Shell::builtin_type(const std::string& args) {
  if (args.empty()) return write("Required parameter missing\r\n");
  auto r = ctx_.files.resolve(words(args).front());
  if (!r.ok() || !r.value.existing || r.value.is_directory) return write("File not found - " + words(args).front() + "\r\n");
  std::FILE* f = std::fopen(r.value.existing->c_str(), "rb");
  if (f == nullptr) return write("Access denied\r\n");
  // TYPE shows text files; a host file of many megabytes is cut rather than
  // held in memory whole.
  constexpr std::size_t kTypeLimit = 1 << 20;
  std::string text;
  char buf[4096];
  std::size_t n;
  while (text.size() < kTypeLimit && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  // TYPE stops at the end-of-file character, as DOS text files end there.
  const auto eof = text.find('\x1A');
  if (eof != std::string::npos) text.resize(eof);
  write(text);
}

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

bool Shell::set_variable(const std::string& name, const std::string& value) {
  std::vector<std::string> vars = environment();
  const std::string key = upper(name) + "=";
  vars.erase(std::remove_if(vars.begin(), vars.end(), [&](const std::string& v) { return upper(v.substr(0, key.size())) == key; }),
             vars.end());
  if (!value.empty()) vars.push_back(key + value);
  std::size_t total = 1;
  for (const auto& v : vars) total += v.size() + 1;
  if (total > std::size_t{kEnvironmentParagraphs} * 16) return false;
  const std::uint32_t base = linear(ctx_.environment, 0);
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

void Shell::builtin_cd(const std::string& args) {
  if (args.empty() || (args.size() == 2 && args[1] == ':')) {
    const int d = args.empty() ? ctx_.files.current_drive() : std::toupper(static_cast<unsigned char>(args[0])) - 'A';
    auto cwd = ctx_.files.current_directory(d);
    if (!cwd.ok()) return write("Invalid drive specification\r\n");
    return write(std::string(1, static_cast<char>('A' + d)) + ":\\" + cwd.value + "\r\n");
  }
  if (!ctx_.files.change_directory(words(args).front()).ok()) write("Invalid directory\r\n");
}

}  // namespace qvn::vpc::dos
