#include "vpc/runner/options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qvn::vpc::runner {
namespace {

namespace fs = std::filesystem;

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

bool parse_int(std::string_view s, int& out) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

DateTime parse_clock(const std::string& v) {
  // YYYY-MM-DDTHH:MM:SS
  const auto bad = [&] {
    return UsageError("--clock " + v + ": expected YYYY-MM-DDTHH:MM:SS, as 1994-03-01T09:30:00");
  };
  if (v.size() != 19 || v[4] != '-' || v[7] != '-' || v[10] != 'T' || v[13] != ':' || v[16] != ':') throw bad();
  DateTime t;
  if (!parse_int(std::string_view(v).substr(0, 4), t.year) || !parse_int(std::string_view(v).substr(5, 2), t.month) ||
      !parse_int(std::string_view(v).substr(8, 2), t.day) || !parse_int(std::string_view(v).substr(11, 2), t.hour) ||
      !parse_int(std::string_view(v).substr(14, 2), t.minute) ||
      !parse_int(std::string_view(v).substr(17, 2), t.second))
    throw bad();
  // DOS keeps dates from 1980 to 2099.
  if (t.year < 1980 || t.year > 2099) throw UsageError("--clock " + v + ": DOS dates run from 1980 to 2099");
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) || t.hour > 23 ||
      t.minute > 59 || t.second > 59)
    throw UsageError("--clock " + v + ": no such date or time");
  return t;
}

DateTime host_local_time() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  DateTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = std::min(tm.tm_sec, 59);
  return t;
}

double parse_seconds(const std::string& option, const std::string& v) {
  double s = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), s, std::chars_format::fixed);
  if (v.empty() || ec != std::errc{} || end != v.data() + v.size() || !std::isfinite(s) || s <= 0 || v[0] == '-')
    throw UsageError(option + " " + v + ": expected a number of seconds greater than 0");
  return s;
}

std::string read_script_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw UsageError("--keys-file " + name + ": cannot read the file");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string usage_text() {
  return R"(usage: qvnpc [options]

Runs the virtual PC: boots its DOS to the shell prompt, in this terminal or
headless.

  --drive C=DIR        map drive C: (any letter) to the host folder DIR; may be
                       repeated; the first drive is the current one at boot.
                       Without any, C: is the current folder.
  --env NAME=VALUE     set a variable of the shell's environment (the name is
                       upper-cased, as DOS SET does); may be repeated
  --dos-version X.Y    the DOS version programs are told (default 5.0)
  --ems-kb N           an EMS driver (INT 67h, page frame at D000h) with N KiB
                       (default 0: none; at most 32768)
  --xms-kb N           an XMS driver with N KiB of extended memory (default 0:
                       none; at most 65535)
  --mouse              a mouse driver (INT 33h)
  --ems-refuse, --xms-refuse
                       the driver refuses every allocation (for tests)
  --fail-read N, --fail-write N
                       the Nth read or write of a disk file fails (for tests)
  --disk-free BYTES    the disk takes only BYTES more bytes (for tests)
  --unopenable NAME    the file NAME (as DLRSWAP.000) cannot be opened or
                       created (for tests)
  --clock YYYY-MM-DDTHH:MM:SS
                       the date and time at boot (default: the host's local
                       time in real-time mode, 2026-01-01T00:00:00 otherwise)
  --run "COMMAND"      type COMMAND and Enter at the shell prompt; may be
                       repeated: each is typed when the shell waits at its
                       prompt again
  --keys SCRIPT        type a key script after the commands (see below); may be
                       repeated
  --keys-file FILE     the same, with the script read from FILE
  --screen FILE        write screen dumps to FILE (created afresh): one at each
                       {dump} and the final screen; 25 lines of 80 characters
                       in UTF-8, dumps separated by a line of 80 "=".
                       Headless without --screen, the dumps go to standard output.
  --attrs FILE         write the attributes of the same screens to FILE: 25 lines
                       of 80 two-digit hex bytes separated by blanks
  --com1 LINE .. --com4 LINE
                       what is plugged into the serial port (COM1-COM4 at 3F8h,
                       2F8h, 3E8h, 2E8h on IRQ 4, 3, 4, 3):
                         sim             a simulated Hayes modem (COM1's default)
                         sim:SCENARIO    the same, answering as SCENARIO says:
                                         busy=N (the first N dials get BUSY),
                                         then=ring|busy|silent|nocarrier|noanswer
                                         (ring, the default: RING every 6 s),
                                         on-dial=COMMAND (last: run by /bin/sh on
                                         each dial, the digits in QVN_DIAL_NUMBER,
                                         the whole dial string in QVN_DIAL_STRING)
                         tcp:HOST:PORT   raw bytes to and from a TCP peer
                         listen:PORT     the same, the peer connecting to
                                         127.0.0.1:PORT (0: a free port, named
                                         on standard error)
                         /dev/ttyUSB0    a host serial device (any path): raw, at
                                         the rate and frame the program sets, DTR
                                         and RTS following it, UUCP-locked
                                         under its name and the name of the
                                         device a link leads to
                         none            no UART (COM2-COM4's default)
                       A tcp, listen or device line makes the clock follow real
                       time, headless too.
  --lock-dir DIR       the folder of the serial devices' UUCP locks (default
                       /var/lock)
  --serial-log FILE    write every byte on a serial line to FILE, one a line:
                       "SECONDS COMn out|in HEX [CHAR]" (out: from the PC),
                       SECONDS the virtual time its stop bit ended, and
                       "dropped" after a byte the line could not take (a
                       peer that stopped reading)
  --headless           no terminal: type the commands and the script, then end
  --timeout SECONDS    end a run that has not finished after SECONDS of virtual
                       time, or as many of host time (headless default 300;
                       none in a terminal)
  --real-time          the virtual clock follows the host clock (the default in
                       a terminal)
  --deterministic      virtual time follows the instructions executed, so that
                       the same run gives the same screens (the default headless)
  --help               show this text
  --version            show the version (alone on the command line)

Key script: plain characters type themselves; {Enter} {Esc} {Tab} {Backspace}
{Space} {F1}..{F12} {Up} {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn} {Ins}
{Del} {Break} name keys; {Alt+X}, {Ctrl+X} and {Shift+X} hold the modifier while
X (a key name or a character, as in {Alt+.}) is pressed, and combine
({Ctrl+Alt+Del}); {wait N} lets N seconds of virtual time pass (decimals
allowed); {dump} dumps the screen; {{ types a "{". Line breaks in a script are
not typed. Each key is pressed once the program has taken the one before and
asked for another (or after a second of virtual time, if it never asks); a
malformed script is an error before the run starts.

A headless run ends when the script is done and then the shell waits at its
prompt, or the running program waits for a key that is not coming, or the
shell exits (EXIT). A program waits only when for two virtual seconds it has
done nothing but ask for keys: no byte on a serial line, no call under way
(the modem off hook), no serial interrupt held by a program (as a dialler
holds it through a call and its redial pauses).

In a terminal, keys go to the virtual PC (Alt+key as the terminal sends it,
ESC and the key, or in full as modifyOtherKeys and CSI u report it); a lone
Esc counts after a short pause. The characters macOS terminals type for
Option+period are Alt+period; other characters of code page 437 are typed
as themselves (Alt and the code on the keypad). Ctrl-] opens a
prompt: . presses Alt+period, q quits, Esc goes back. The screen needs
80 x 25; a 26th row shows the status line, a 25-row terminal shows the hint
over the last row for the first seconds, and a smaller one shows the rows
that hold the cursor and the pop-up window, with the size needed in the
window's title; the title also shows the serial lines' state and is restored
at the end; a resized window is drawn again. Without a UTF-8 locale
the box lines use the terminal's line-drawing set (or ASCII) and other
characters their Latin-1 or nearest ASCII form. TERM=dumb (or no TERM) is
refused: use --headless.

Exit status: the return code of the last program the shell ran (also after
Ctrl-] q); 2 for bad options (and a serial line that cannot be opened: a
missing, locked or refused device, a TCP peer that does not answer); 3 when a
headless run ended with a program still running, waiting for a key; 124 when --timeout ended the run (with a message
on standard error); 128 + the signal's number when a signal ended it;
125 when the runner or the virtual PC failed (a dump file could not be
written, the CPU met an invalid instruction), with a message on standard error.
)";
}

RunnerOptions parse_options(const std::vector<std::string>& args) {
  RunnerOptions o;
  {
    std::string unused;
    o.com[0] = *serial::parse_line_spec("sim", unused);
  }
  std::optional<ClockMode> mode;
  std::optional<double> timeout;
  std::vector<std::string> scripts;

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inline_value;
    if (arg.rfind("--", 0) == 0) {
      if (const auto eq = arg.find('='); eq != std::string::npos) {
        inline_value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    }
    const auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    const auto flag = [&] {
      if (inline_value) throw UsageError(arg + " takes no value");
    };

    if (arg == "--help" || arg == "-h") {
      flag();
      o.help = true;
    } else if (arg == "--drive") {
      const std::string v = value();
      if (v.size() < 3 || v[1] != '=' || !std::isalpha(static_cast<unsigned char>(v[0])))
        throw UsageError("--drive " + v + ": expected LETTER=FOLDER, as C=/home/me/dos");
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
      const fs::path dir = v.substr(2);
      std::error_code ec;
      if (!fs::is_directory(dir, ec)) throw UsageError("--drive " + v + ": " + dir.string() + " is not a folder");
      for (const auto& [l, p] : o.machine.drives) {
        if (l == letter) throw UsageError("--drive " + v + ": drive " + std::string(1, letter) + ": is given twice");
      }
      o.machine.drives.emplace_back(letter, fs::absolute(dir));
    } else if (arg == "--env") {
      const std::string v = value();
      const auto eq = v.find('=');
      if (eq == 0 || eq == std::string::npos) throw UsageError("--env " + v + ": expected NAME=VALUE");
      std::string name = v.substr(0, eq);
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      o.machine.environment.emplace_back(name, v.substr(eq + 1));
    } else if (arg == "--dos-version") {
      const std::string v = value();
      const auto dot = v.find('.');
      int major = 0, minor = 0;
      if (dot == std::string::npos || !parse_int(std::string_view(v).substr(0, dot), major) ||
          !parse_int(std::string_view(v).substr(dot + 1), minor) || dot + 1 + 2 < v.size())
        throw UsageError("--dos-version " + v + ": expected X.Y, as 3.30 or 5.0");
      if (major < 2 || major > 9)
        throw UsageError("--dos-version " + v + ": the version must be 2.0 or later, below 10");
      o.machine.dos_major = static_cast<std::uint8_t>(major);
      o.machine.dos_minor = static_cast<std::uint8_t>(minor);
    } else if (arg == "--ems-kb" || arg == "--xms-kb") {
      const std::string v = value();
      int kb = 0;
      const int most = arg == "--ems-kb" ? 32768 : 65535;
      if (!parse_int(v, kb) || kb < 0 || kb > most)
        throw UsageError(arg + " " + v + ": expected a number of KiB from 0 to " + std::to_string(most));
      (arg == "--ems-kb" ? o.machine.drivers.ems_kb : o.machine.drivers.xms_kb) = static_cast<std::uint32_t>(kb);
    } else if (arg == "--fail-read" || arg == "--fail-write" || arg == "--disk-free") {
      const std::string v = value();
      int n = 0;
      if (!parse_int(v, n) || (n < 1 && arg != "--disk-free"))
        throw UsageError(arg + " " + v + ": expected a whole number" + (arg == "--disk-free" ? "" : " from 1"));
      if (arg == "--fail-read") o.machine.disk_faults.fail_read = n;
      if (arg == "--fail-write") o.machine.disk_faults.fail_write = n;
      if (arg == "--disk-free") o.machine.disk_faults.free_bytes = static_cast<std::uint64_t>(n);
    } else if (arg == "--unopenable") {
      std::string v = value();
      for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      o.machine.disk_faults.unopenable = v;
    } else if (arg == "--mouse") {
      flag();
      o.machine.drivers.mouse = true;
    } else if (arg == "--ems-refuse" || arg == "--xms-refuse") {
      flag();
      (arg == "--ems-refuse" ? o.machine.drivers.ems_refuses_allocations : o.machine.drivers.xms_refuses_allocations) =
          true;
    } else if (arg == "--clock") {
      o.machine.clock_start = parse_clock(value());
      o.clock_given = true;
    } else if (arg == "--run") {
      const std::string v = value();
      if (v.size() > static_cast<std::size_t>(kMaxCommandLength))
        throw UsageError("--run: the command is longer than " + std::to_string(kMaxCommandLength) + " characters");
      o.run_commands.push_back(v);
    } else if (arg == "--keys") {
      scripts.push_back(value());
    } else if (arg == "--keys-file") {
      scripts.push_back(read_script_file(value()));
    } else if (arg == "--screen") {
      o.screen_file = value();
    } else if (arg == "--attrs") {
      o.attrs_file = value();
    } else if (arg.size() == 6 && arg.rfind("--com", 0) == 0 && arg[5] >= '1' && arg[5] <= '4') {
      const std::string v = value();
      std::string error;
      const auto spec = serial::parse_line_spec(v, error);
      if (!spec) throw UsageError(arg + " " + v + ": " + error);
      o.com[static_cast<std::size_t>(arg[5] - '1')] = *spec;
    } else if (arg == "--serial-log") {
      o.serial_log = value();
    } else if (arg == "--lock-dir") {
      const std::string v = value();
      std::error_code ec;
      if (!fs::is_directory(v, ec)) throw UsageError("--lock-dir " + v + ": not a folder");
      o.lock_dir = v;
    } else if (arg == "--headless") {
      flag();
      o.headless = true;
    } else if (arg == "--timeout") {
      timeout = parse_seconds("--timeout", value());
    } else if (arg == "--real-time" || arg == "--clock-real-time") {
      flag();
      if (mode == ClockMode::kDeterministic) throw UsageError("--real-time and --deterministic exclude each other");
      mode = ClockMode::kRealTime;
    } else if (arg == "--deterministic") {
      flag();
      if (mode == ClockMode::kRealTime) throw UsageError("--real-time and --deterministic exclude each other");
      mode = ClockMode::kDeterministic;
    } else {
      throw UsageError("unknown option " + args[i] + " (see qvnpc --help)");
    }
  }
  if (o.help) return o;

  // A peer in real time (a TCP program, a real modem) needs the clock to follow it.
  for (std::size_t n = 0; n < o.com.size(); ++n) {
    using Kind = serial::LineSpec::Kind;
    const Kind k = o.com[n].kind;
    if (k != Kind::kTcp && k != Kind::kListen && k != Kind::kDevice) continue;
    if (mode == ClockMode::kDeterministic)
      throw UsageError("--deterministic: COM" + std::to_string(n + 1) + " " + o.com[n].text +
                       " lives in real time, so the clock must follow it");
    mode = ClockMode::kRealTime;
  }
  o.machine.clock_mode = mode.value_or(o.headless ? ClockMode::kDeterministic : ClockMode::kRealTime);
  if (!o.clock_given && o.machine.clock_mode == ClockMode::kRealTime) o.machine.clock_start = host_local_time();
  if (o.machine.drives.empty()) o.machine.drives.emplace_back('C', fs::current_path());
  o.timeout_seconds = timeout.value_or(o.headless ? kDefaultHeadlessTimeout : 0);

  using frontend::ScriptAction;
  o.actions.push_back(ScriptAction::await_prompt());
  for (std::size_t n = 0; n < o.run_commands.size(); ++n) {
    if (n > 0) o.actions.push_back(ScriptAction::await_prompt());
    try {
      const auto keys = frontend::command_keys(o.run_commands[n]);
      o.actions.insert(o.actions.end(), keys.begin(), keys.end());
    } catch (const frontend::KeyScriptError& e) {
      throw UsageError("--run \"" + o.run_commands[n] + "\": " + e.what());
    }
  }
  for (const auto& s : scripts) {
    try {
      const auto actions = frontend::parse_key_script(s);
      o.actions.insert(o.actions.end(), actions.begin(), actions.end());
    } catch (const frontend::KeyScriptError& e) {
      throw UsageError(std::string("--keys: ") + e.what());
    }
  }
  return o;
}

}  // namespace qvn::vpc::runner
