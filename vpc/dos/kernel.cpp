#include "vpc/dos/kernel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "vpc/dos/dos_error.h"
#include "vpc/dos/dos_rom.h"
#include "vpc/dos/file_system.h"
#include "vpc/dos/file_table.h"
#include "vpc/dos/memory_chain.h"
#include "vpc/dos/program_image.h"
#include "vpc/dos/shell.h"

extern "C" const unsigned char qvn_dos_rom[];
extern "C" const unsigned char qvn_dos_rom_end[];

namespace qvn::vpc::dos {

namespace {

// The kernel's data in low memory, below the memory chain.
constexpr std::uint16_t kDataSegment = 0x0060;
constexpr std::uint32_t kCriticalErrorFlag = 0x0600;
constexpr std::uint32_t kInDos = 0x0601;
constexpr std::uint16_t kListOfLists = 0x0010;  // DOS 52h: ES:BX; the first MCB's segment is at BX-2
constexpr std::uint16_t kFirstMcb = 0x0070;
constexpr std::uint16_t kMemoryEnd = 0xA000;

// BIOS data area: the keyboard buffer's head, tail, start and end (offsets in segment 40h).
constexpr std::uint32_t kKbdHead = 0x41A;
constexpr std::uint32_t kKbdTail = 0x41C;
constexpr std::uint32_t kKbdStart = 0x480;
constexpr std::uint32_t kKbdEnd = 0x482;

// PSP fields.
constexpr std::uint16_t kPspMemTop = 0x02;
constexpr std::uint16_t kPspCpmCall = 0x05;
constexpr std::uint16_t kPspInt22 = 0x0A;
constexpr std::uint16_t kPspInt23 = 0x0E;
constexpr std::uint16_t kPspInt24 = 0x12;
constexpr std::uint16_t kPspParent = 0x16;
constexpr std::uint16_t kPspEnvironment = 0x2C;
constexpr std::uint16_t kPspStack = 0x2E;
constexpr std::uint16_t kPspPrevious = 0x38;
constexpr std::uint16_t kPspDispatch = 0x50;
constexpr std::uint16_t kPspFcb1 = 0x5C;
constexpr std::uint16_t kPspFcb2 = 0x6C;
constexpr std::uint16_t kPspTail = 0x80;

// Find first/next: the DTA's first 21 bytes carry the search.
//   00h drive | 80h, 01h-0Bh pattern, 0Ch attributes, 0Dh next entry (word), 0Fh folder id (word)
constexpr std::uint16_t kDtaAttr = 0x15, kDtaTime = 0x16, kDtaDate = 0x18, kDtaSize = 0x1A, kDtaName = 0x1E;

constexpr std::uint8_t kReturnNormal = 0, kReturnResident = 3;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

class Kernel::Impl {
 public:
  Impl(GuestMemory& memory, KernelHost& host, DosConfig config)
      : memory_(memory),
        host_(host),
        config_(std::move(config)),
        files_(config_.drives),
        table_(memory, files_),
        chain_(memory, kFirstMcb, kMemoryEnd) {}

  void boot(Regs& cpu);

  GuestMemory& memory_;
  KernelHost& host_;
  DosConfig config_;
  FileSystem files_;
  FileTable table_;
  MemoryChain chain_;
  std::optional<Shell> shell_;
  std::string capture_;

  std::uint16_t current_psp_ = 0;
  std::uint16_t shell_psp_ = 0;
  std::uint16_t dta_segment_ = 0, dta_offset_ = 0x80;
  bool break_check_ = false;
  std::uint16_t return_code_ = 0;
  DosError last_error_ = DosError::kNone;

  // What a program's parent had when it called EXEC, restored when the program ends.
  struct Process {
    Regs parent_regs;
    std::uint16_t parent_dta_segment = 0, parent_dta_offset = 0;
  };
  std::map<std::uint16_t, Process> processes_;

  // Console input.
  std::optional<std::uint8_t> pending_scan_;  // second half of an extended key
  std::string line_;                          // the line being edited
  std::string console_pending_;               // typed line not yet read from handle 0
  bool waiting_line_ = false;

  std::vector<std::filesystem::path> search_dirs_;

  // --- plumbing
  std::uint32_t frame_flags(const Regs& r) const { return linear(r.ss, static_cast<std::uint16_t>(r.sp() + 4)); }
  void frame_flag(Regs& r, std::uint16_t bit, bool on) {
    const std::uint32_t a = frame_flags(r);
    const std::uint16_t f = memory_.read16(a);
    memory_.write16(a, on ? (f | bit) : (f & ~bit));
  }
  void succeed(Regs& r) { frame_flag(r, Regs::kCarry, false); }
  void fail(Regs& r, DosError e) {
    last_error_ = e;
    r.set_ax(static_cast<std::uint16_t>(e));
    frame_flag(r, Regs::kCarry, true);
  }
  template <class T>
  bool check(Regs& r, const Result<T>& res) {
    if (res.ok()) {
      succeed(r);
      return true;
    }
    fail(r, res.error);
    return false;
  }
  std::string asciz(std::uint16_t seg, std::uint16_t off) const { return memory_.read_asciz(linear(seg, off), 128); }

  void out(std::uint8_t c) {
    host_.console_out(c);
    capture_.push_back(static_cast<char>(c));
  }

  // --- traps
  void trap_int21(Regs& r, bool retry);
  bool int21(Regs& r, bool retry);  // true: wait for a key and retry
  void trap_terminate(Regs& r, std::uint8_t code, std::uint8_t type, std::optional<std::uint16_t> keep);

  // --- console
  bool key_available() const { return memory_.read16(kKbdHead) != memory_.read16(kKbdTail); }
  std::optional<std::uint16_t> take_key();
  void flush_keys() { memory_.write16(kKbdHead, memory_.read16(kKbdTail)); }
  std::optional<std::uint8_t> read_char();
  // Edits line_ with the keys waiting; true when Enter ended it.
  bool edit_line(std::size_t max);
  bool console_read(Regs& r, bool retry, std::uint8_t function);
  bool handle_read(Regs& r, bool retry);

  // --- services
  void exec(Regs& r);
  Result<std::uint16_t> build_environment(std::uint16_t source, const std::string& program_path);
  void find_first(Regs& r);
  void find_next(Regs& r);
  bool fill_dta(std::uint32_t dta);
  void ioctl(Regs& r);

  std::string memory_report() const;
  std::vector<MemoryBlock> blocks() const;
};

// ---------------------------------------------------------------- boot

void Kernel::Impl::boot(Regs& cpu) {
  const auto rom_size = static_cast<std::size_t>(qvn_dos_rom_end - qvn_dos_rom);
  memory_.write(linear(kDosRomSegment, 0), std::span(qvn_dos_rom, rom_size));

  const std::array<std::pair<std::uint8_t, std::uint16_t>, 16> vectors = {{
      {0x20, rom::kInt20}, {0x21, rom::kInt21}, {0x22, rom::kHalt}, {0x23, rom::kIret},
      {0x24, rom::kInt24}, {0x25, rom::kAbsoluteDisk}, {0x26, rom::kAbsoluteDisk}, {0x27, rom::kInt27},
      {0x28, rom::kIret}, {0x29, rom::kInt29}, {0x2A, rom::kIret}, {0x2B, rom::kIret},
      {0x2C, rom::kIret}, {0x2D, rom::kIret}, {0x2E, rom::kIret}, {0x2F, rom::kIret},
  }};
  for (auto [n, off] : vectors) memory_.set_vector(n, rom::kCodeSegment, rom::entry(off));
  memory_.set_vector(0x1B, rom::kCodeSegment, rom::entry(rom::kIret));
  memory_.set_vector(0x00, rom::kCodeSegment, rom::entry(rom::kDivideError));

  host_.set_trap(rom::kTrapInt21, [this](Regs& r) { trap_int21(r, false); });
  host_.set_trap(rom::kTrapInt21Retry, [this](Regs& r) { trap_int21(r, true); });
  host_.set_trap(rom::kTrapInt20, [this](Regs& r) { trap_terminate(r, 0, kReturnNormal, std::nullopt); });
  host_.set_trap(rom::kTrapInt27, [this](Regs& r) {
    trap_terminate(r, 0, kReturnResident, static_cast<std::uint16_t>((std::uint32_t{r.dx()} + 15) >> 4));
  });
  host_.set_trap(rom::kTrapInt29, [this](Regs& r) { out(r.al()); });
  host_.set_trap(rom::kTrapShell, [this](Regs& r) { shell_->step(r); });

  // The kernel's data: the critical error flag, InDOS, and the first MCB
  // for programs that walk the chain from the list of lists.
  memory_.fill(linear(kDataSegment, 0), 0x100, 0);
  memory_.write16(linear(kDataSegment, kListOfLists - 2), kFirstMcb);
  chain_.reset();

  // The shell: its PSP block, then its environment.
  std::uint16_t largest = 0;
  const std::uint16_t psp = chain_.allocate(Shell::kParagraphs, 0x0008, largest).value;
  const std::uint16_t env = chain_.allocate(Shell::kEnvironmentParagraphs, psp, largest).value;
  chain_.set_owner(psp, psp);
  chain_.set_name(psp, "COMMAND");
  shell_psp_ = psp;
  current_psp_ = psp;

  const std::uint32_t p = linear(psp, 0);
  memory_.fill(p, 0x100, 0);
  memory_.write16(p, 0x20CD);
  memory_.write16(p + kPspMemTop, static_cast<std::uint16_t>(psp + Shell::kParagraphs));
  memory_.write8(p + kPspCpmCall, 0x9A);
  memory_.write16(p + kPspCpmCall + 1, rom::entry(rom::kCpmCall));
  memory_.write16(p + kPspCpmCall + 3, rom::kCodeSegment);
  for (std::uint16_t at : {kPspInt22, kPspInt23, kPspInt24}) {
    const std::uint8_t n = static_cast<std::uint8_t>(0x22 + (at - kPspInt22) / 4);
    memory_.write16(p + at, memory_.vector_offset(n));
    memory_.write16(p + at + 2, memory_.vector_segment(n));
  }
  memory_.write16(p + kPspParent, psp);  // the first program is its own parent
  memory_.write16(p + kPspEnvironment, env);
  memory_.write32(p + kPspPrevious, 0xFFFFFFFF);
  memory_.write8(p + kPspDispatch, 0xCD);
  memory_.write8(p + kPspDispatch + 1, 0x21);
  memory_.write8(p + kPspDispatch + 2, 0xCB);
  memory_.write8(p + kPspTail + 1, 0x0D);
  table_.setup_first(psp);
  dta_segment_ = psp;
  dta_offset_ = kPspTail;

  shell_.emplace(Shell::Context{memory_, files_, psp, env, config_.version_major, config_.version_minor,
                                [this] { return memory_report(); }},
                 config_.startup_commands);
  bool has_comspec = false, has_path = false;
  for (auto& [name, value] : config_.environment) {
    has_comspec |= upper(name) == "COMSPEC";
    has_path |= upper(name) == "PATH";
  }
  const std::string drive(1, static_cast<char>('A' + files_.current_drive()));
  if (!has_comspec) shell_->set_variable("COMSPEC", drive + ":\\COMMAND.COM");
  if (!has_path) shell_->set_variable("PATH", drive + ":\\");
  for (auto& [name, value] : config_.environment) shell_->set_variable(name, value);

  cpu.cs = rom::kCodeSegment;
  cpu.ip = rom::entry(rom::kShell);
  cpu.ds = cpu.es = cpu.ss = psp;
  cpu.esp = Shell::kStackTop;
  cpu.eflags = 0x0202;
}

// ---------------------------------------------------------------- console

std::optional<std::uint16_t> Kernel::Impl::take_key() {
  std::uint16_t head = memory_.read16(kKbdHead);
  if (head == memory_.read16(kKbdTail)) return std::nullopt;
  std::uint16_t start = memory_.read16(kKbdStart), end = memory_.read16(kKbdEnd);
  if (start == 0 || end <= start) start = 0x1E, end = 0x3E;
  const std::uint16_t key = memory_.read16(0x400u + head);
  head = static_cast<std::uint16_t>(head + 2);
  if (head >= end) head = start;
  memory_.write16(kKbdHead, head);
  return key;
}

std::optional<std::uint8_t> Kernel::Impl::read_char() {
  if (pending_scan_) {
    const std::uint8_t s = *pending_scan_;
    pending_scan_.reset();
    return s;
  }
  auto key = take_key();
  if (!key) return std::nullopt;
  const auto ascii = static_cast<std::uint8_t>(*key), scan = static_cast<std::uint8_t>(*key >> 8);
  if (ascii == 0 || (ascii == 0xE0 && scan != 0)) {
    pending_scan_ = scan;
    return std::uint8_t{0};
  }
  return ascii;
}

bool Kernel::Impl::edit_line(std::size_t max) {
  while (auto key = take_key()) {
    const auto c = static_cast<std::uint8_t>(*key);
    const auto scan = static_cast<std::uint8_t>(*key >> 8);
    if (c == 0x0D) {
      out(0x0D);
      return true;
    }
    if (c == 0x08) {
      if (!line_.empty()) {
        line_.pop_back();
        out(0x08), out(' '), out(0x08);
      }
    } else if (c == 0x1B) {
      line_.clear();
      out('\\'), out(0x0D), out(0x0A);
    } else if (c == 0 || (c == 0xE0 && scan != 0)) {
      // Extended keys do nothing in line input.
    } else if (line_.size() + 1 < max) {
      line_.push_back(static_cast<char>(c));
      if (c < 0x20) {
        out('^'), out(static_cast<std::uint8_t>(c + 0x40));
      } else {
        out(c);
      }
    } else {
      out(0x07);
    }
  }
  return false;
}

bool Kernel::Impl::console_read(Regs& r, bool retry, std::uint8_t function) {
  switch (function) {
    case 0x01:
    case 0x07:
    case 0x08: {
      auto c = read_char();
      if (!c) return true;
      if (function == 0x01 && *c != 0) out(*c);
      r.set_al(*c);
      return false;
    }
    case 0x06:
      if (r.dl() != 0xFF) {
        out(r.dl());
        r.set_al(r.dl());
        return false;
      }
      if (auto c = read_char()) {
        r.set_al(*c);
        frame_flag(r, Regs::kZero, false);
      } else {
        r.set_al(0);
        frame_flag(r, Regs::kZero, true);
      }
      return false;
    case 0x0A: {
      const std::uint32_t buf = linear(r.ds, r.dx());
      const std::uint8_t max = memory_.read8(buf);
      if (!retry) line_.clear();
      if (max == 0) return false;
      if (!edit_line(max)) {
        waiting_line_ = true;
        return true;
      }
      waiting_line_ = false;
      for (std::size_t i = 0; i < line_.size(); ++i)
        memory_.write8(buf + 2 + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(line_[i]));
      memory_.write8(buf + 1, static_cast<std::uint8_t>(line_.size()));
      memory_.write8(buf + 2 + static_cast<std::uint32_t>(line_.size()), 0x0D);
      line_.clear();
      return false;
    }
    default:
      return false;
  }
}

// Reading the console through a handle gives whole lines, ended by CR LF.
bool Kernel::Impl::handle_read(Regs& r, bool retry) {
  if (console_pending_.empty()) {
    if (!retry) line_.clear();
    if (!edit_line(128)) return true;
    out(0x0A);
    console_pending_ = line_ + "\r\n";
    line_.clear();
  }
  const std::size_t n = std::min<std::size_t>(r.cx(), console_pending_.size());
  memory_.write(linear(r.ds, r.dx()), std::span(reinterpret_cast<const std::uint8_t*>(console_pending_.data()), n));
  console_pending_.erase(0, n);
  r.set_ax(static_cast<std::uint16_t>(n));
  succeed(r);
  return false;
}

// ---------------------------------------------------------------- INT 21h

void Kernel::Impl::trap_int21(Regs& r, bool retry) {
  if (!retry) memory_.write8(kInDos, static_cast<std::uint8_t>(memory_.read8(kInDos) + 1));
  r.set_flag(Regs::kCarry, false);
  if (int21(r, retry)) {
    // InDOS stays set while the caller waits, as DOS has it during console input.
    // The stub's wait loop asks the keyboard BIOS, which lets the machine idle.
    r.set_flag(Regs::kCarry, true);
    return;
  }
  const std::uint8_t indos = memory_.read8(kInDos);
  if (indos > 0) memory_.write8(kInDos, static_cast<std::uint8_t>(indos - 1));
  r.set_flag(Regs::kCarry, false);
}

bool Kernel::Impl::int21(Regs& r, bool retry) {
  const std::uint8_t ah = r.ah();
  switch (ah) {
    case 0x00:
      trap_terminate(r, 0, kReturnNormal, std::nullopt);
      return false;
    case 0x01:
    case 0x07:
    case 0x08:
    case 0x06:
    case 0x0A:
      return console_read(r, retry, ah);
    case 0x02:
      out(r.dl());
      r.set_al(r.dl());
      return false;
    case 0x09: {
      const std::uint32_t a = linear(r.ds, r.dx());
      for (std::uint32_t i = 0; i < 0xFFFF; ++i) {
        const std::uint8_t c = memory_.read8(a + i);
        if (c == '$') break;
        out(c);
      }
      r.set_al('$');
      return false;
    }
    case 0x0B:
      r.set_al(pending_scan_ || key_available() ? 0xFF : 0x00);
      return false;
    case 0x0C: {
      const std::uint8_t f = r.al();
      if (!retry) {
        flush_keys();
        pending_scan_.reset();
      }
      if (f == 0x01 || f == 0x06 || f == 0x07 || f == 0x08 || f == 0x0A) return console_read(r, retry, f);
      r.set_al(0);
      return false;
    }
    case 0x0D:
      return false;
    case 0x0E:
      files_.set_current_drive(r.dl());
      r.set_al(static_cast<std::uint8_t>(files_.last_drive()));
      return false;
    case 0x19:
      r.set_al(static_cast<std::uint8_t>(files_.current_drive()));
      return false;
    case 0x1A:
      dta_segment_ = r.ds;
      dta_offset_ = r.dx();
      return false;
    case 0x25:
      memory_.set_vector(r.al(), r.ds, r.dx());
      return false;
    case 0x2A: {
      const DateTime t = host_.now();
      // Zeller-style day of the week, 0 = Sunday.
      int y = t.year, m = t.month;
      if (m < 3) m += 12, --y;
      const int dow = (t.day + (13 * (m + 1)) / 5 + y + y / 4 - y / 100 + y / 400 + 6) % 7;
      r.set_cx(static_cast<std::uint16_t>(t.year));
      r.set_dh(static_cast<std::uint8_t>(t.month));
      r.set_dl(static_cast<std::uint8_t>(t.day));
      r.set_al(static_cast<std::uint8_t>(dow));
      return false;
    }
    case 0x2B:
    case 0x2D:
      r.set_al(0xFF);  // the virtual clock is not set from inside
      return false;
    case 0x2C: {
      const DateTime t = host_.now();
      r.set_ch(static_cast<std::uint8_t>(t.hour));
      r.set_cl(static_cast<std::uint8_t>(t.minute));
      r.set_dh(static_cast<std::uint8_t>(t.second));
      r.set_dl(static_cast<std::uint8_t>(t.hundredths));
      return false;
    }
    case 0x2F:
      r.es = dta_segment_;
      r.set_bx(dta_offset_);
      return false;
    case 0x30:
      r.set_al(config_.version_major);
      r.set_ah(config_.version_minor);
      r.set_bx(0xFF00);
      r.set_cx(0);
      return false;
    case 0x31:
      trap_terminate(r, r.al(), kReturnResident, r.dx());
      return false;
    case 0x33:
      switch (r.al()) {
        case 0x00: r.set_dl(break_check_ ? 1 : 0); break;
        case 0x01: break_check_ = r.dl() != 0; break;
        case 0x05: r.set_dl(static_cast<std::uint8_t>(files_.current_drive() + 1)); break;
        case 0x06:
          r.set_bl(config_.version_major);
          r.set_bh(config_.version_minor);
          r.set_dx(0);
          break;
        default: r.set_al(0xFF); break;
      }
      return false;
    case 0x34:
      r.es = kDataSegment;
      r.set_bx(static_cast<std::uint16_t>(kInDos - (kDataSegment << 4)));
      return false;
    case 0x35:
      r.es = memory_.vector_segment(r.al());
      r.set_bx(memory_.vector_offset(r.al()));
      return false;
    case 0x36: {
      const int d = r.dl() == 0 ? files_.current_drive() : r.dl() - 1;
      if (!files_.drive_exists(d)) {
        r.set_ax(0xFFFF);
        return false;
      }
      // A fixed answer: 32 KB clusters, 1 GB of which half is free (as DIR reports).
      r.set_ax(64);
      r.set_bx(16384);
      r.set_cx(512);
      r.set_dx(32768);
      return false;
    }
    case 0x39:
      check(r, files_.make_directory(asciz(r.ds, r.dx())));
      return false;
    case 0x3A:
      check(r, files_.remove_directory(asciz(r.ds, r.dx())));
      return false;
    case 0x3B: {
      auto s = files_.change_directory(asciz(r.ds, r.dx()));
      check(r, s);
      return false;
    }
    case 0x3C:
    case 0x5B: {
      auto h = table_.create(current_psp_, asciz(r.ds, r.dx()), static_cast<std::uint8_t>(r.cx()), ah == 0x5B);
      if (check(r, h)) r.set_ax(h.value);
      return false;
    }
    case 0x3D: {
      auto h = table_.open(current_psp_, asciz(r.ds, r.dx()), r.al());
      if (check(r, h)) r.set_ax(h.value);
      return false;
    }
    case 0x3E:
      check(r, table_.close(current_psp_, r.bx()));
      return false;
    case 0x3F: {
      OpenFile* f = table_.entry(current_psp_, r.bx());
      if (f == nullptr) {
        fail(r, DosError::kInvalidHandle);
        return false;
      }
      if (f->kind == DeviceKind::kConsole) return handle_read(r, retry);
      std::vector<std::uint8_t> buf(r.cx());
      auto n = table_.read(*f, buf);
      if (check(r, n)) {
        memory_.write(linear(r.ds, r.dx()), std::span(buf.data(), n.value));
        r.set_ax(n.value);
      }
      return false;
    }
    case 0x40: {
      OpenFile* f = table_.entry(current_psp_, r.bx());
      if (f == nullptr) {
        fail(r, DosError::kInvalidHandle);
        return false;
      }
      std::vector<std::uint8_t> buf(r.cx());
      memory_.read(linear(r.ds, r.dx()), buf);
      if (f->kind == DeviceKind::kConsole) {
        for (std::uint8_t c : buf) out(c);
        r.set_ax(r.cx());
        succeed(r);
        return false;
      }
      auto n = table_.write(*f, buf);
      if (check(r, n)) r.set_ax(n.value);
      return false;
    }
    case 0x41:
      check(r, files_.remove(asciz(r.ds, r.dx())));
      return false;
    case 0x42: {
      OpenFile* f = table_.entry(current_psp_, r.bx());
      if (f == nullptr) {
        fail(r, DosError::kInvalidHandle);
        return false;
      }
      const auto offset = static_cast<std::int32_t>((std::uint32_t{r.cx()} << 16) | r.dx());
      auto pos = table_.seek(*f, r.al(), offset);
      if (check(r, pos)) {
        r.set_ax(static_cast<std::uint16_t>(pos.value));
        r.set_dx(static_cast<std::uint16_t>(pos.value >> 16));
      }
      return false;
    }
    case 0x43: {
      const std::string path = asciz(r.ds, r.dx());
      if (r.al() == 0) {
        auto a = files_.get_attributes(path);
        if (check(r, a)) {
          r.set_cx(a.value);
          r.set_ax(a.value);
        }
      } else if (r.al() == 1) {
        check(r, files_.set_attributes(path, static_cast<std::uint8_t>(r.cx())));
      } else {
        fail(r, DosError::kInvalidFunction);
      }
      return false;
    }
    case 0x44:
      ioctl(r);
      return false;
    case 0x45: {
      auto h = table_.duplicate(current_psp_, r.bx());
      if (check(r, h)) r.set_ax(h.value);
      return false;
    }
    case 0x46:
      check(r, table_.force_duplicate(current_psp_, r.bx(), r.cx()));
      return false;
    case 0x47: {
      const int d = r.dl() == 0 ? files_.current_drive() : r.dl() - 1;
      auto cwd = files_.current_directory(d);
      if (check(r, cwd)) {
        memory_.write_asciz(linear(r.ds, r.si()), cwd.value.substr(0, 63));
        r.set_ax(0x0100);
      }
      return false;
    }
    case 0x48: {
      std::uint16_t largest = 0;
      auto seg = chain_.allocate(r.bx(), current_psp_, largest);
      if (check(r, seg)) {
        r.set_ax(seg.value);
      } else {
        r.set_bx(largest);
      }
      return false;
    }
    case 0x49:
      check(r, chain_.free(r.es));
      return false;
    case 0x4A: {
      std::uint16_t largest = 0;
      if (!check(r, chain_.resize(r.es, r.bx(), largest)) && last_error_ == DosError::kNotEnoughMemory)
        r.set_bx(largest);
      return false;
    }
    case 0x4B:
      exec(r);
      return false;
    case 0x4C:
      trap_terminate(r, r.al(), kReturnNormal, std::nullopt);
      return false;
    case 0x4D:
      r.set_ax(return_code_);
      return_code_ = 0;  // DOS answers this once
      succeed(r);
      return false;
    case 0x4E:
      find_first(r);
      return false;
    case 0x4F:
      find_next(r);
      return false;
    case 0x50:
      current_psp_ = r.bx();
      return false;
    case 0x51:
    case 0x62:
      r.set_bx(current_psp_);
      return false;
    case 0x52:
      r.es = kDataSegment;
      r.set_bx(kListOfLists);
      return false;
    case 0x56:
      check(r, files_.rename(asciz(r.ds, r.dx()), asciz(r.es, r.di())));
      return false;
    case 0x57: {
      OpenFile* f = table_.entry(current_psp_, r.bx());
      if (f == nullptr) {
        fail(r, DosError::kInvalidHandle);
        return false;
      }
      if (r.al() == 0) {
        std::uint16_t date = 0, time = 0;
        for (const DirEntry& e : files_.list(f->host.parent_path()))
          if (e.host == f->host) date = e.dos_date, time = e.dos_time;
        r.set_cx(time);
        r.set_dx(date);
      }
      succeed(r);  // setting the time is accepted and leaves the host's
      return false;
    }
    case 0x58:
      if (r.al() == 0) {
        r.set_ax(static_cast<std::uint16_t>(chain_.strategy()));
        succeed(r);
      } else if (r.al() == 1 && r.bx() <= 2) {
        chain_.set_strategy(static_cast<FitStrategy>(r.bx()));
        succeed(r);
      } else {
        fail(r, DosError::kInvalidFunction);
      }
      return false;
    case 0x59:
      r.set_ax(static_cast<std::uint16_t>(last_error_));
      r.set_bx(0x0D01);  // class: unknown, action: retry
      r.set_ch(0x01);
      return false;
    case 0x68:
      if (table_.entry(current_psp_, r.bx()) == nullptr) {
        fail(r, DosError::kInvalidHandle);
      } else {
        succeed(r);
      }
      return false;
    default:
      fail(r, DosError::kInvalidFunction);
      return false;
  }
}

void Kernel::Impl::ioctl(Regs& r) {
  OpenFile* f = table_.entry(current_psp_, r.bx());
  switch (r.al()) {
    case 0x00:
      if (f == nullptr) return fail(r, DosError::kInvalidHandle);
      r.set_dx(table_.device_info(*f));
      r.set_ax(r.dx());
      return succeed(r);
    case 0x01:
      if (f == nullptr) return fail(r, DosError::kInvalidHandle);
      return succeed(r);
    case 0x06:
      if (f == nullptr) return fail(r, DosError::kInvalidHandle);
      if (f->kind == DeviceKind::kConsole) {
        r.set_al(pending_scan_ || key_available() || !console_pending_.empty() ? 0xFF : 0x00);
      } else {
        r.set_al(0xFF);
      }
      return succeed(r);
    case 0x07:
      if (f == nullptr) return fail(r, DosError::kInvalidHandle);
      r.set_al(0xFF);
      return succeed(r);
    case 0x08: {
      const int d = r.bl() == 0 ? files_.current_drive() : r.bl() - 1;
      if (!files_.drive_exists(d)) return fail(r, DosError::kInvalidDrive);
      r.set_ax(1);  // fixed
      return succeed(r);
    }
    default:
      return fail(r, DosError::kInvalidFunction);
  }
}

// ---------------------------------------------------------------- find first / next

void Kernel::Impl::find_first(Regs& r) {
  const std::string spec = asciz(r.ds, r.dx());
  auto res = files_.resolve(spec.empty() ? "*.*" : spec, true);
  if (!res.ok()) return fail(r, res.error == DosError::kFileNotFound ? DosError::kNoMoreFiles : res.error);
  if (res.value.name.empty()) return fail(r, DosError::kNoMoreFiles);
  const std::uint32_t dta = linear(dta_segment_, dta_offset_);
  auto it = std::find(search_dirs_.begin(), search_dirs_.end(), res.value.host_dir);
  std::size_t id = static_cast<std::size_t>(it - search_dirs_.begin());
  if (it == search_dirs_.end()) search_dirs_.push_back(res.value.host_dir);
  const std::string p11 = fcb_form(res.value.name);
  memory_.fill(dta, 0x2B, 0);
  memory_.write8(dta, static_cast<std::uint8_t>(0x80 | res.value.path.drive));
  for (std::uint32_t i = 0; i < 11; ++i) memory_.write8(dta + 1 + i, static_cast<std::uint8_t>(p11[i]));
  memory_.write8(dta + 0x0C, static_cast<std::uint8_t>(r.cx()));
  memory_.write16(dta + 0x0D, 0);
  memory_.write16(dta + 0x0F, static_cast<std::uint16_t>(id));
  // DOS also remembers whether the folder is a root: "." and ".." only exist elsewhere.
  memory_.write8(dta + 0x11, res.value.path.parts.size() > 1 ? 1 : 0);
  // Nothing matching at all is "file not found"; running out later is "no more files".
  if (!fill_dta(dta)) return fail(r, DosError::kFileNotFound);
  succeed(r);
}

void Kernel::Impl::find_next(Regs& r) {
  const std::uint32_t dta = linear(dta_segment_, dta_offset_);
  if (!(memory_.read8(dta) & 0x80) || !fill_dta(dta)) return fail(r, DosError::kNoMoreFiles);
  succeed(r);
}

bool Kernel::Impl::fill_dta(std::uint32_t dta) {
  const std::uint16_t id = memory_.read16(dta + 0x0F);
  if (id >= search_dirs_.size()) return false;
  std::string p11;
  for (std::uint32_t i = 0; i < 11; ++i) p11.push_back(static_cast<char>(memory_.read8(dta + 1 + i)));
  const std::uint8_t want = memory_.read8(dta + 0x0C);
  std::vector<DirEntry> entries;
  if (memory_.read8(dta + 0x11)) {
    DirEntry dot;
    dot.dos_name = ".";
    dot.attributes = attr::kDirectory;
    DirEntry dotdot = dot;
    dotdot.dos_name = "..";
    entries.push_back(dot);
    entries.push_back(dotdot);
  }
  auto listed = files_.list(search_dirs_[id]);
  entries.insert(entries.end(), listed.begin(), listed.end());
  std::uint16_t index = memory_.read16(dta + 0x0D);
  for (; index < entries.size(); ++index) {
    const DirEntry& e = entries[index];
    if (want == attr::kVolume) break;
    if (e.attributes & (attr::kHidden | attr::kSystem | attr::kDirectory) & ~want) continue;
    const std::string n11 = e.dos_name[0] == '.' ? (e.dos_name + std::string(11 - e.dos_name.size(), ' ')) : fcb_form(e.dos_name);
    if (!fcb_match(p11, n11)) continue;
    memory_.write16(dta + 0x0D, static_cast<std::uint16_t>(index + 1));
    memory_.write8(dta + kDtaAttr, e.attributes);
    memory_.write16(dta + kDtaTime, e.dos_time);
    memory_.write16(dta + kDtaDate, e.dos_date);
    memory_.write32(dta + kDtaSize, e.size);
    memory_.fill(dta + kDtaName, 13, 0);
    memory_.write_asciz(dta + kDtaName, e.dos_name);
    return true;
  }
  memory_.write16(dta + 0x0D, static_cast<std::uint16_t>(entries.size()));
  return false;
}

// ---------------------------------------------------------------- EXEC and termination

Result<std::uint16_t> Kernel::Impl::build_environment(std::uint16_t source, const std::string& program_path) {
  std::vector<std::uint8_t> env;
  const std::uint32_t base = linear(source, 0);
  bool ended = false;
  for (std::uint32_t i = 0; i < 0x8000; ++i) {
    const std::uint8_t c = memory_.read8(base + i);
    env.push_back(c);
    if (c == 0 && (i == 0 || memory_.read8(base + i - 1) == 0)) {
      ended = true;
      break;
    }
  }
  if (!ended) return DosError::kBadEnvironment;
  if (env.size() == 1) env.push_back(0);  // an empty environment is two NULs
  if (config_.version_major >= 3) {
    // DOS 3 and later put a string count and the program's full path behind the block.
    env.push_back(1);
    env.push_back(0);
    env.insert(env.end(), program_path.begin(), program_path.end());
    env.push_back(0);
  }
  std::uint16_t largest = 0;
  auto seg = chain_.allocate(static_cast<std::uint16_t>((env.size() + 15) / 16), current_psp_, largest);
  if (!seg.ok()) return seg.error;
  memory_.write(linear(seg.value, 0), env);
  return seg.value;
}

void Kernel::Impl::exec(Regs& r) {
  if (r.al() != 0x00) return fail(r, DosError::kInvalidFunction);
  const std::string path = asciz(r.ds, r.dx());
  auto where = files_.resolve(path);
  if (!where.ok()) return fail(r, where.error);
  if (!where.value.existing || where.value.is_directory || where.value.name.empty())
    return fail(r, DosError::kFileNotFound);
  std::vector<std::uint8_t> file;
  {
    // Nothing larger than conventional memory can load; such a file is not read at all.
    std::error_code ec;
    const auto size = std::filesystem::file_size(*where.value.existing, ec);
    if (ec) return fail(r, DosError::kAccessDenied);
    if (size > 0xA0000) return fail(r, DosError::kNotEnoughMemory);
    std::ifstream in(*where.value.existing, std::ios::binary);
    if (!in) return fail(r, DosError::kAccessDenied);
    file.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto program = parse_program(file);
  if (!program.ok()) return fail(r, program.error);
  const ProgramImage& p = program.value;

  const std::uint32_t pb = linear(r.es, r.bx());
  std::uint16_t env_source = memory_.read16(pb);
  if (env_source == 0) env_source = memory_.read16(linear(current_psp_, kPspEnvironment));
  const std::string full = where.value.path.text();
  auto env = build_environment(env_source, full);
  if (!env.ok()) return fail(r, env.error);

  const std::uint16_t largest = chain_.largest_free();
  if (largest < p.needed_paragraphs()) {
    chain_.free(env.value);
    chain_.coalesce();
    r.set_bx(largest);
    return fail(r, DosError::kNotEnoughMemory);
  }
  const auto size = static_cast<std::uint16_t>(std::min<std::uint32_t>(largest, p.wanted_paragraphs()));
  std::uint16_t unused = 0;
  const std::uint16_t psp = chain_.allocate(size, current_psp_, unused).value;
  const std::uint16_t load = static_cast<std::uint16_t>(psp + 0x10);
  if (auto placed = place_program(memory_, p, load, std::uint32_t{psp} + size); !placed.ok()) {
    chain_.free(psp);
    chain_.free(env.value);
    chain_.coalesce();
    return fail(r, placed.error);
  }
  chain_.set_owner(psp, psp);
  chain_.set_owner(env.value, psp);
  {
    std::string name = where.value.name.substr(0, where.value.name.find('.'));
    chain_.set_name(psp, name);
  }

  // The PSP.
  const std::uint32_t a = linear(psp, 0);
  memory_.fill(a, 0x100, 0);
  memory_.write16(a, 0x20CD);
  memory_.write16(a + kPspMemTop, static_cast<std::uint16_t>(psp + size));
  memory_.write8(a + kPspCpmCall, 0x9A);
  memory_.write16(a + kPspCpmCall + 1, rom::entry(rom::kCpmCall));
  memory_.write16(a + kPspCpmCall + 3, rom::kCodeSegment);
  // The parent continues after its INT 21h: that is the child's terminate address.
  const std::uint32_t frame = linear(r.ss, r.sp());
  memory_.write16(a + kPspInt22, memory_.read16(frame));
  memory_.write16(a + kPspInt22 + 2, memory_.read16(frame + 2));
  memory_.set_vector(0x22, memory_.read16(frame + 2), memory_.read16(frame));
  memory_.write16(a + kPspInt23, memory_.vector_offset(0x23));
  memory_.write16(a + kPspInt23 + 2, memory_.vector_segment(0x23));
  memory_.write16(a + kPspInt24, memory_.vector_offset(0x24));
  memory_.write16(a + kPspInt24 + 2, memory_.vector_segment(0x24));
  memory_.write16(a + kPspParent, current_psp_);
  table_.inherit(current_psp_, psp);
  memory_.write16(a + kPspEnvironment, env.value);
  memory_.write32(a + kPspPrevious, 0xFFFFFFFF);
  memory_.write8(a + kPspDispatch, 0xCD);
  memory_.write8(a + kPspDispatch + 1, 0x21);
  memory_.write8(a + kPspDispatch + 2, 0xCB);
  std::array<std::uint8_t, 16> fcb{};
  std::uint8_t fcb_flags[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const std::uint32_t ptr = pb + 6 + static_cast<std::uint32_t>(i) * 4;
    memory_.read(linear(memory_.read16(ptr + 2), memory_.read16(ptr)), fcb);
    memory_.write(a + (i == 0 ? kPspFcb1 : kPspFcb2), fcb);
    const std::uint8_t d = fcb[0];
    fcb_flags[i] = (d != 0 && !files_.drive_exists(d - 1)) ? 0xFF : 0x00;
  }
  {
    const std::uint32_t tail = linear(memory_.read16(pb + 4), memory_.read16(pb + 2));
    const std::uint8_t n = std::min<std::uint8_t>(memory_.read8(tail), 126);
    memory_.write8(a + kPspTail, n);
    for (std::uint32_t i = 0; i < n; ++i) memory_.write8(a + kPspTail + 1 + i, memory_.read8(tail + 1 + i));
    memory_.write8(a + kPspTail + 1 + n, 0x0D);
  }

  // The parent's state, for its return.
  memory_.write16(linear(current_psp_, kPspStack), r.sp());
  memory_.write16(linear(current_psp_, kPspStack + 2), r.ss);
  succeed(r);
  Process rec;
  rec.parent_regs = r;
  rec.parent_dta_segment = dta_segment_;
  rec.parent_dta_offset = dta_offset_;
  processes_[psp] = rec;

  current_psp_ = psp;
  dta_segment_ = psp;
  dta_offset_ = kPspTail;

  // Start the child through the stub's IRET: a frame of IP, CS and flags on its stack.
  std::uint16_t cs, ip, ss, sp;
  if (p.exe) {
    cs = static_cast<std::uint16_t>(load + p.cs);
    ip = p.ip;
    ss = static_cast<std::uint16_t>(load + p.ss);
    sp = p.sp;
  } else {
    cs = ss = psp;
    ip = 0x100;
    sp = size >= 0x1000 ? 0xFFFE : static_cast<std::uint16_t>(size * 16 - 2);
    memory_.write16(linear(ss, sp), 0);  // a RET from the program reaches PSP:0000, INT 20h
  }
  sp = static_cast<std::uint16_t>(sp - 6);
  memory_.write16(linear(ss, sp), ip);
  memory_.write16(linear(ss, static_cast<std::uint16_t>(sp + 2)), cs);
  memory_.write16(linear(ss, static_cast<std::uint16_t>(sp + 4)), 0x0202);
  r.ss = ss;
  r.set_sp(sp);
  r.ds = r.es = psp;
  r.set_ax(static_cast<std::uint16_t>(fcb_flags[0] | (fcb_flags[1] << 8)));
  r.set_bx(0);
  r.set_cx(0x00FF);
  r.set_dx(psp);
  r.set_si(ip);
  r.set_di(static_cast<std::uint16_t>(sp + 6));
  r.set_bp(0x091C);
}

void Kernel::Impl::trap_terminate(Regs& r, std::uint8_t code, std::uint8_t type, std::optional<std::uint16_t> keep) {
  const std::uint16_t psp = current_psp_;
  const std::uint32_t a = linear(psp, 0);
  const std::uint16_t parent = memory_.read16(a + kPspParent);
  if (psp == shell_psp_ || parent == psp) {
    return_code_ = static_cast<std::uint16_t>((type << 8) | code);
    shell_->halt();
    host_.machine_stop(code);
    r.set_flag(Regs::kCarry, true);
    return;
  }
  return_code_ = static_cast<std::uint16_t>((type << 8) | code);
  memory_.set_vector(0x22, memory_.read16(a + kPspInt22 + 2), memory_.read16(a + kPspInt22));
  memory_.set_vector(0x23, memory_.read16(a + kPspInt23 + 2), memory_.read16(a + kPspInt23));
  memory_.set_vector(0x24, memory_.read16(a + kPspInt24 + 2), memory_.read16(a + kPspInt24));
  if (keep) {
    std::uint16_t largest = 0;
    chain_.resize(psp, std::max<std::uint16_t>(*keep, 6), largest);
  } else {
    table_.close_all(psp);
    chain_.free_owned_by(psp);
  }
  chain_.coalesce();
  current_psp_ = parent;

  auto it = processes_.find(psp);
  if (it != processes_.end()) {
    const std::uint32_t flags = r.eflags;
    r = it->second.parent_regs;
    r.eflags = flags;
    dta_segment_ = it->second.parent_dta_segment;
    dta_offset_ = it->second.parent_dta_offset;
    processes_.erase(it);
  } else {
    r.ss = memory_.read16(linear(parent, kPspStack + 2));
    r.set_sp(memory_.read16(linear(parent, kPspStack)));
    dta_segment_ = parent;
    dta_offset_ = kPspTail;
  }
  // Back to the terminate address, which normally follows the parent's INT 21h.
  const std::uint32_t frame = linear(r.ss, r.sp());
  memory_.write16(frame, memory_.read16(a + kPspInt22));
  memory_.write16(frame + 2, memory_.read16(a + kPspInt22 + 2));
  frame_flag(r, Regs::kCarry, false);
  r.set_flag(Regs::kCarry, false);
}

// ---------------------------------------------------------------- reports

std::vector<Kernel::MemoryBlock> Kernel::Impl::blocks() const {
  std::vector<MemoryBlock> out;
  auto list = chain_.blocks();
  if (!list.ok()) return out;
  for (const auto& b : list.value) {
    MemoryBlock m{static_cast<std::uint16_t>(b.mcb + 1), b.type, b.owner, b.paragraphs, ""};
    if (b.owner == MemoryChain::kDosOwner) {
      m.owner_name = "DOS";
    } else if (b.owner != MemoryChain::kFree) {
      m.owner_name = chain_.name(b.owner);
    }
    out.push_back(m);
  }
  return out;
}

std::string Kernel::Impl::memory_report() const {
  std::string s = "\r\n Segment  Owner      Bytes  Name\r\n";
  std::uint32_t largest = 0;
  for (const auto& b : blocks()) {
    char line[80];
    const char* what = b.owner == 0 ? "(free)" : b.owner_name.c_str();
    std::snprintf(line, sizeof line, "   %04X    %04X  %9u  %s\r\n", b.segment, b.owner, b.paragraphs * 16u, what);
    s += line;
    if (b.owner == 0) largest = std::max<std::uint32_t>(largest, b.paragraphs);
  }
  char tail[80];
  std::snprintf(tail, sizeof tail, "\r\nLargest free block: %u bytes\r\n", largest * 16);
  return s + tail;
}

// ---------------------------------------------------------------- Kernel

Kernel::Kernel(GuestMemory& memory, KernelHost& host, DosConfig config)
    : impl_(std::make_unique<Impl>(memory, host, std::move(config))) {}
Kernel::~Kernel() = default;

void Kernel::boot(Regs& cpu) { impl_->boot(cpu); }

bool Kernel::shell_waiting_for_input() const {
  return impl_->shell_ && impl_->waiting_line_ && impl_->shell_->reading_line() &&
         impl_->current_psp_ == impl_->shell_psp_ && impl_->line_.empty();
}

int Kernel::last_return_code() const { return impl_->shell_ ? impl_->shell_->last_return_code() : 0; }
const std::string& Kernel::captured_output() const { return impl_->capture_; }
std::vector<Kernel::MemoryBlock> Kernel::memory_blocks() const { return impl_->blocks(); }
std::uint32_t Kernel::indos_address() const { return kInDos; }

}  // namespace qvn::vpc::dos
