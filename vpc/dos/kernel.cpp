#include "vpc/dos/kernel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "vpc/dos/devices.h"
#include "vpc/dos/directory_search.h"
#include "vpc/dos/dos_error.h"
#include "vpc/dos/dos_rom.h"
#include "vpc/dos/file_system.h"
#include "vpc/dos/file_table.h"
#include "vpc/dos/memory_chain.h"
#include "vpc/dos/process.h"
#include "vpc/dos/psp.h"
#include "vpc/dos/shell.h"

extern "C" const unsigned char qvn_dos_rom[];
extern "C" const unsigned char qvn_dos_rom_end[];

namespace qvn::vpc::dos {

namespace {

// The kernel's data in low memory, below the memory chain.
constexpr std::uint16_t kDataSegment = 0x0060;
constexpr std::uint32_t kInDos = 0x0601;        // the critical error flag is the byte before
constexpr std::uint16_t kListOfLists = 0x0010;  // DOS 52h: ES:BX; the first MCB's segment is at BX-2
constexpr std::uint16_t kFirstMcb = 0x0070;
constexpr std::uint16_t kMemoryEnd = 0xA000;

// What INT 21h 36h reports for every drive: 32 KB clusters, 1 GB of which half is free.
constexpr std::uint16_t kSectorsPerCluster = 64;
constexpr std::uint16_t kFreeClusters = 16384;
constexpr std::uint16_t kBytesPerSector = 512;
constexpr std::uint16_t kTotalClusters = 32768;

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
        devices_(host),
        table_(memory, files_, devices_),
        chain_(memory, kFirstMcb, kMemoryEnd),
        processes_(memory, files_, table_, chain_, config_.version_major),
        search_(memory, files_) {
    table_.set_faults(config_.disk_faults);
  }

  void boot(Regs& cpu);

  GuestMemory& memory_;
  KernelHost& host_;
  DosConfig config_;
  FileSystem files_;
  Devices devices_;
  FileTable table_;
  MemoryChain chain_;
  Processes processes_;
  DirectorySearch search_;
  std::optional<Shell> shell_;

  bool break_check_ = false;
  DosError last_error_ = DosError::kNone;
  KeyboardRequest asked_ = KeyboardRequest::kNone;
  bool flushing_ = false;  // 0Ch drops the waiting keys before its function

  Console& console() { return devices_.console(); }

  // --- the caller's flags image, three words up its stack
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
  // A guest path: more than DOS's 128 bytes (NUL included) does not fit.
  std::optional<std::string> path_at(std::uint16_t seg, std::uint16_t off) const;

  // --- traps
  void trap_int21(Regs& r);
  void trap_keyboard(Regs& r);
  void finish(Regs& r, KeyboardRequest ask);
  KeyboardRequest int21(Regs& r, bool retry);
  void terminate(Regs& r, std::uint8_t code, EndType type, std::optional<std::uint16_t> keep);

  // --- services
  KeyboardRequest console_function(Regs& r, std::uint8_t function, bool retry);
  KeyboardRequest handle_read(Regs& r, bool retry);
  void handle_write(Regs& r);
  void standard_output(std::span<const std::uint8_t> bytes);
  void exec(Regs& r);
  KeyboardRequest ioctl(Regs& r, bool retry);
  void paths(Regs& r, std::uint8_t function);
  void device_path(Regs& r, std::uint8_t function, const std::string& path);

  std::vector<MemoryBlock> blocks() const;
};

// ---------------------------------------------------------------- boot

void Kernel::Impl::boot(Regs& cpu) {
  const auto rom_size = static_cast<std::size_t>(qvn_dos_rom_end - qvn_dos_rom);
  memory_.write(linear(kDosRomSegment, 0), std::span(qvn_dos_rom, rom_size));

  // DOS's INT 2Fh chains to the handler installed before it (none: its IRET).
  FarPointer next_multiplex{memory_.vector_segment(0x2F), memory_.vector_offset(0x2F)};
  if (next_multiplex.segment == 0 && next_multiplex.offset == 0)
    next_multiplex = {rom::kCodeSegment, rom::entry(rom::kIret)};
  write_far(memory_, linear(kDosRomSegment, rom::kInt2fNext), next_multiplex);
  const std::array<std::pair<std::uint8_t, std::uint16_t>, 16> vectors = {{
      {0x20, rom::kInt20},
      {0x21, rom::kInt21},
      {0x22, rom::kHalt},
      {0x23, rom::kIret},
      {0x24, rom::kInt24},
      {0x25, rom::kAbsoluteDisk},
      {0x26, rom::kAbsoluteDisk},
      {0x27, rom::kInt27},
      {0x28, rom::kIret},
      {0x29, rom::kInt29},
      {0x2A, rom::kIret},
      {0x2B, rom::kIret},
      {0x2C, rom::kIret},
      {0x2D, rom::kIret},
      {0x2E, rom::kIret},
      {0x2F, rom::kInt2f},
  }};
  for (auto [n, off] : vectors) memory_.set_vector(n, rom::kCodeSegment, rom::entry(off));
  memory_.set_vector(0x1B, rom::kCodeSegment, rom::entry(rom::kIret));
  memory_.set_vector(0x00, rom::kCodeSegment, rom::entry(rom::kDivideError));

  host_.set_trap(rom::kTrapInt21, [this](Regs& r) { trap_int21(r); });
  host_.set_trap(rom::kTrapKeyboard, [this](Regs& r) { trap_keyboard(r); });
  host_.set_trap(rom::kTrapInt20, [this](Regs& r) { terminate(r, 0, EndType::kNormal, std::nullopt); });
  host_.set_trap(rom::kTrapInt27, [this](Regs& r) {
    terminate(r, 0, EndType::kResident, static_cast<std::uint16_t>((std::uint32_t{r.dx()} + 15) >> 4));
  });
  host_.set_trap(rom::kTrapInt29, [this](Regs& r) { console().put(r.al()); });
  host_.set_trap(rom::kTrapShell, [this](Regs& r) { shell_->step(r); });

  // The kernel's data: the critical error flag, InDOS, and the first MCB
  // for programs that walk the chain from the list of lists.
  memory_.fill(linear(kDataSegment, 0), 0x100, 0);
  memory_.write16(linear(kDataSegment, kListOfLists - 2), kFirstMcb);
  chain_.reset();

  // The shell: its PSP block, then its environment.
  std::uint16_t largest = 0;
  const std::uint16_t psp = chain_.allocate(Shell::kParagraphs, MemoryChain::kDosOwner, largest).value;
  const std::uint16_t env = chain_.allocate(Shell::kEnvironmentParagraphs, psp, largest).value;
  chain_.set_owner(psp, psp);
  chain_.set_name(psp, "COMMAND");
  processes_.start_first(psp, Shell::kParagraphs, env);

  shell_.emplace(Shell::Context{memory_, psp, env}, config_.startup_commands);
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

std::optional<std::string> Kernel::Impl::path_at(std::uint16_t seg, std::uint16_t off) const {
  constexpr std::size_t kPathMax = 128;
  std::string s = memory_.read_asciz(linear(seg, off), kPathMax + 1);
  if (s.size() >= kPathMax) return std::nullopt;
  return s;
}

// ---------------------------------------------------------------- INT 21h

void Kernel::Impl::trap_int21(Regs& r) {
  memory_.write8(kInDos, static_cast<std::uint8_t>(memory_.read8(kInDos) + 1));
  r.set_flag(Regs::kCarry, false);
  finish(r, int21(r, false));
}

void Kernel::Impl::trap_keyboard(Regs& r) {
  const bool none = r.flag(Regs::kCarry);
  const std::uint16_t key = r.ax();
  r.set_ax(memory_.read16(linear(r.ss, r.sp())));
  r.set_sp(static_cast<std::uint16_t>(r.sp() + 2));
  if (asked_ == KeyboardRequest::kWait && !none) console().key_taken(key);
  if (asked_ == KeyboardRequest::kLook) console().key_looked(!none);
  asked_ = KeyboardRequest::kNone;
  r.set_flag(Regs::kCarry, false);
  finish(r, int21(r, true));
}

void Kernel::Impl::finish(Regs& r, KeyboardRequest ask) {
  if (ask != KeyboardRequest::kNone) {
    // InDOS stays set while the caller waits, as DOS has it during console input.
    asked_ = ask;
    r.set_sp(static_cast<std::uint16_t>(r.sp() - 2));
    memory_.write16(linear(r.ss, r.sp()), r.ax());
    r.set_al(ask == KeyboardRequest::kWait ? 0 : 1);
    r.set_flag(Regs::kCarry, true);
    return;
  }
  const std::uint8_t indos = memory_.read8(kInDos);
  if (indos > 0) memory_.write8(kInDos, static_cast<std::uint8_t>(indos - 1));
  r.set_flag(Regs::kCarry, false);
}

KeyboardRequest Kernel::Impl::console_function(Regs& r, std::uint8_t function, bool retry) {
  Console& con = console();
  switch (function) {
    case 0x01:
    case 0x07:
    case 0x08: {
      const Console::Char c = con.read_char(retry);
      if (c.ask != KeyboardRequest::kNone) return c.ask;
      if (function == 0x01 && c.ch != 0) standard_output(std::span(&c.ch, 1));
      r.set_al(c.ch);
      return KeyboardRequest::kNone;
    }
    case 0x06: {
      if (r.dl() != 0xFF) {
        const std::uint8_t ch = r.dl();
        standard_output(std::span(&ch, 1));
        r.set_al(r.dl());
        return KeyboardRequest::kNone;
      }
      const Console::Maybe c = con.read_char_if_ready(retry);
      if (c.ask != KeyboardRequest::kNone) return c.ask;
      r.set_al(c.ch.value_or(0));
      frame_flag(r, Regs::kZero, !c.ch);
      return KeyboardRequest::kNone;
    }
    case 0x0A: {
      const std::uint32_t buf = linear(r.ds, r.dx());
      const Console::Line line = con.read_line(memory_.read8(buf), retry);
      if (line.ask != KeyboardRequest::kNone) return line.ask;
      if (memory_.read8(buf) == 0) return KeyboardRequest::kNone;
      for (std::size_t i = 0; i < line.text.size(); ++i)
        memory_.write8(buf + 2 + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(line.text[i]));
      memory_.write8(buf + 1, static_cast<std::uint8_t>(line.text.size()));
      memory_.write8(buf + 2 + static_cast<std::uint32_t>(line.text.size()), 0x0D);
      return KeyboardRequest::kNone;
    }
    case 0x0B: {
      const Readiness ready = con.input_ready(retry);
      if (ready.ask != KeyboardRequest::kNone) return ready.ask;
      r.set_al(ready.ready ? 0xFF : 0x00);
      return KeyboardRequest::kNone;
    }
    default:
      return KeyboardRequest::kNone;
  }
}

KeyboardRequest Kernel::Impl::handle_read(Regs& r, bool retry) {
  OpenFile* f = table_.entry(processes_.current(), r.bx());
  if (f == nullptr) {
    fail(r, DosError::kInvalidHandle);
    return KeyboardRequest::kNone;
  }
  std::vector<std::uint8_t> buf(r.cx());
  Result<std::uint16_t> n = std::uint16_t{0};
  if (f->device != nullptr) {
    auto t = f->device->read(buf, retry);
    if (t.ok() && t.value.ask != KeyboardRequest::kNone) return t.value.ask;
    n = t.ok() ? Result<std::uint16_t>(t.value.count) : Result<std::uint16_t>(t.error);
  } else {
    n = table_.read(*f, buf);
  }
  if (check(r, n)) {
    memory_.write(linear(r.ds, r.dx()), std::span(buf.data(), n.value));
    r.set_ax(n.value);
  }
  return KeyboardRequest::kNone;
}

void Kernel::Impl::handle_write(Regs& r) {
  OpenFile* f = table_.entry(processes_.current(), r.bx());
  if (f == nullptr) return fail(r, DosError::kInvalidHandle);
  std::vector<std::uint8_t> buf(r.cx());
  memory_.read(linear(r.ds, r.dx()), buf);
  auto n = f->device != nullptr ? f->device->write(buf) : table_.write(*f, buf);
  if (check(r, n)) r.set_ax(n.value);
}

// DOS 2 and later send the console output of 01h, 02h, 06h and 09h through
// standard output's handle, so that redirection takes it as it takes 40h on
// handle 1. With that handle closed it still reaches the screen.
void Kernel::Impl::standard_output(std::span<const std::uint8_t> bytes) {
  OpenFile* f = table_.entry(processes_.current(), 1);
  if (f == nullptr) {
    (void)console().write(bytes);
  } else if (f->device != nullptr) {
    (void)f->device->write(bytes);
  } else {
    (void)table_.write(*f, bytes);
  }
}

KeyboardRequest Kernel::Impl::int21(Regs& r, bool retry) {
  const std::uint8_t ah = r.ah();
  const std::uint16_t psp = processes_.current();
  switch (ah) {
    case 0x00:
      terminate(r, 0, EndType::kNormal, std::nullopt);
      break;
    case 0x01:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x0A:
    case 0x0B:
      return console_function(r, ah, retry);
    case 0x02: {
      const std::uint8_t ch = r.dl();
      standard_output(std::span(&ch, 1));
      r.set_al(ch);
      break;
    }
    case 0x09: {
      const std::uint32_t a = linear(r.ds, r.dx());
      std::vector<std::uint8_t> text;
      for (std::uint32_t i = 0; i < 0xFFFF; ++i) {
        const std::uint8_t c = memory_.read8(a + i);
        if (c == '$') break;
        text.push_back(c);
      }
      standard_output(text);
      r.set_al('$');
      break;
    }
    case 0x0C: {
      // The flush asks the BIOS for each waiting key; then the function in AL
      // starts afresh.
      const std::uint8_t f = r.al();
      if (!retry) flushing_ = true;
      if (flushing_) {
        const KeyboardRequest ask = console().flush(retry);
        if (ask != KeyboardRequest::kNone) return ask;
        flushing_ = false;
        retry = false;
      }
      if (f == 0x01 || f == 0x06 || f == 0x07 || f == 0x08 || f == 0x0A) return console_function(r, f, retry);
      r.set_al(0);
      break;
    }
    case 0x0D:
      break;
    case 0x0E:
      files_.set_current_drive(r.dl());
      r.set_al(static_cast<std::uint8_t>(files_.last_drive()));
      break;
    case 0x19:
      r.set_al(static_cast<std::uint8_t>(files_.current_drive()));
      break;
    case 0x1A:
      processes_.set_dta({r.ds, r.dx()});
      break;
    case 0x25:
      memory_.set_vector(r.al(), r.ds, r.dx());
      break;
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
      break;
    }
    case 0x2B:
    case 0x2D:
      r.set_al(0xFF);  // the virtual clock is not set from inside
      break;
    case 0x2C: {
      const DateTime t = host_.now();
      r.set_ch(static_cast<std::uint8_t>(t.hour));
      r.set_cl(static_cast<std::uint8_t>(t.minute));
      r.set_dh(static_cast<std::uint8_t>(t.second));
      r.set_dl(static_cast<std::uint8_t>(t.hundredths));
      break;
    }
    case 0x2F:
      r.es = processes_.dta().segment;
      r.set_bx(processes_.dta().offset);
      break;
    case 0x30:
      r.set_al(config_.version_major);
      r.set_ah(config_.version_minor);
      r.set_bx(0xFF00);
      r.set_cx(0);
      break;
    case 0x31:
      terminate(r, r.al(), EndType::kResident, r.dx());
      break;
    case 0x33:
      switch (r.al()) {
        case 0x00:
          r.set_dl(break_check_ ? 1 : 0);
          break;
        case 0x01:
          break_check_ = r.dl() != 0;
          break;
        case 0x05:
          r.set_dl(static_cast<std::uint8_t>(files_.current_drive() + 1));
          break;
        case 0x06:
          r.set_bl(config_.version_major);
          r.set_bh(config_.version_minor);
          r.set_dx(0);
          break;
        default:
          r.set_al(0xFF);
          break;
      }
      break;
    case 0x34:
      r.es = kDataSegment;
      r.set_bx(static_cast<std::uint16_t>(kInDos - (kDataSegment << 4)));
      break;
    case 0x35:
      r.es = memory_.vector_segment(r.al());
      r.set_bx(memory_.vector_offset(r.al()));
      break;
    case 0x36: {
      const int d = r.dl() == 0 ? files_.current_drive() : r.dl() - 1;
      if (!files_.drive_exists(d)) {
        r.set_ax(0xFFFF);
        break;
      }
      r.set_ax(kSectorsPerCluster);
      r.set_bx(kFreeClusters);
      r.set_cx(kBytesPerSector);
      r.set_dx(kTotalClusters);
      break;
    }
    case 0x39:
    case 0x3A:
    case 0x3B:
    case 0x3C:
    case 0x3D:
    case 0x41:
    case 0x43:
    case 0x4E:
    case 0x56:
    case 0x5B:
      paths(r, ah);
      break;
    case 0x3E:
      check(r, table_.close(psp, r.bx()));
      break;
    case 0x3F:
      return handle_read(r, retry);
    case 0x40:
      handle_write(r);
      break;
    case 0x42: {
      OpenFile* f = table_.entry(psp, r.bx());
      if (f == nullptr) {
        fail(r, DosError::kInvalidHandle);
        break;
      }
      const auto offset = static_cast<std::int32_t>((std::uint32_t{r.cx()} << 16) | r.dx());
      auto pos = table_.seek(*f, r.al(), offset);
      if (check(r, pos)) {
        r.set_ax(static_cast<std::uint16_t>(pos.value));
        r.set_dx(static_cast<std::uint16_t>(pos.value >> 16));
      }
      break;
    }
    case 0x44:
      return ioctl(r, retry);
    case 0x45: {
      auto h = table_.duplicate(psp, r.bx());
      if (check(r, h)) r.set_ax(h.value);
      break;
    }
    case 0x46:
      check(r, table_.force_duplicate(psp, r.bx(), r.cx()));
      break;
    case 0x47: {
      const int d = r.dl() == 0 ? files_.current_drive() : r.dl() - 1;
      auto cwd = files_.current_directory(d);
      if (check(r, cwd)) {
        memory_.write_asciz(linear(r.ds, r.si()), cwd.value.substr(0, 63));
        r.set_ax(0x0100);
      }
      break;
    }
    case 0x48: {
      std::uint16_t largest = 0;
      auto seg = chain_.allocate(r.bx(), psp, largest);
      if (check(r, seg)) {
        r.set_ax(seg.value);
      } else {
        r.set_bx(largest);
      }
      break;
    }
    case 0x49:
      check(r, chain_.free(r.es));
      break;
    case 0x4A: {
      std::uint16_t largest = 0;
      if (!check(r, chain_.resize(r.es, r.bx(), largest)) && last_error_ == DosError::kNotEnoughMemory)
        r.set_bx(largest);
      break;
    }
    case 0x4B:
      exec(r);
      break;
    case 0x4C:
      terminate(r, r.al(), EndType::kNormal, std::nullopt);
      break;
    case 0x4D:
      r.set_ax(processes_.take_return_code());
      succeed(r);
      break;
    case 0x4F: {
      const FarPointer d = processes_.dta();
      check(r, search_.find_next(linear(d.segment, d.offset)));
      break;
    }
    case 0x50:
      processes_.set_current(r.bx());
      break;
    case 0x51:
    case 0x62:
      r.set_bx(psp);
      break;
    case 0x52:
      r.es = kDataSegment;
      r.set_bx(kListOfLists);
      break;
    case 0x57: {
      OpenFile* f = table_.entry(psp, r.bx());
      if (f == nullptr) {
        fail(r, DosError::kInvalidHandle);
        break;
      }
      if (r.al() == 0) {
        std::uint16_t date = 0, time = 0;
        if (f->device == nullptr)
          for (const DirEntry& e : files_.list(f->host.parent_path()))
            if (e.host == f->host) date = e.dos_date, time = e.dos_time;
        r.set_cx(time);
        r.set_dx(date);
      }
      succeed(r);  // setting the time is accepted and leaves the host's
      break;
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
      break;
    case 0x59:
      r.set_ax(static_cast<std::uint16_t>(last_error_));
      r.set_bx(0x0D01);  // class: unknown, action: retry
      r.set_ch(0x01);
      break;
    case 0x60: {
      // The full form of a path: drive, folders from the root, "." and ".."
      // taken apart. Whether the folders exist is not checked, as in DOS.
      const std::optional<std::string> path = path_at(r.ds, r.si());
      if (!path) {
        fail(r, DosError::kPathNotFound);
        break;
      }
      auto full = files_.parse(*path, true);
      if (check(r, full)) memory_.write_asciz(linear(r.es, r.di()), full.value.text().substr(0, 127));
      break;
    }
    case 0x68:
      if (table_.entry(psp, r.bx()) == nullptr) {
        fail(r, DosError::kInvalidHandle);
      } else {
        succeed(r);
      }
      break;
    default:
      fail(r, DosError::kInvalidFunction);
      break;
  }
  return KeyboardRequest::kNone;
}

// The services that take a path in DS:DX (and 56h a second in ES:DI).
void Kernel::Impl::paths(Regs& r, std::uint8_t function) {
  const std::optional<std::string> path = path_at(r.ds, r.dx());
  if (!path) return fail(r, DosError::kPathNotFound);
  const std::uint16_t psp = processes_.current();
  // Open and create give the device itself (the file table finds it).
  const bool opens = function == 0x3C || function == 0x3D || function == 0x5B;
  if (!opens && devices_.find(*path) != nullptr) return device_path(r, function, *path);
  switch (function) {
    case 0x39:
      check(r, files_.make_directory(*path));
      return;
    case 0x3A:
      check(r, files_.remove_directory(*path));
      return;
    case 0x3B:
      check(r, files_.change_directory(*path));
      return;
    case 0x3C:
    case 0x5B: {
      auto h = table_.create(psp, *path, static_cast<std::uint8_t>(r.cx()), function == 0x5B);
      if (check(r, h)) r.set_ax(h.value);
      return;
    }
    case 0x3D: {
      auto h = table_.open(psp, *path, r.al());
      if (check(r, h)) r.set_ax(h.value);
      return;
    }
    case 0x41:
      check(r, files_.remove(*path));
      return;
    case 0x43:
      if (r.al() == 0) {
        auto a = files_.get_attributes(*path);
        if (check(r, a)) {
          r.set_cx(a.value);
          r.set_ax(a.value);
        }
      } else if (r.al() == 1) {
        check(r, files_.set_attributes(*path, static_cast<std::uint8_t>(r.cx())));
      } else {
        fail(r, DosError::kInvalidFunction);
      }
      return;
    case 0x4E: {
      const FarPointer d = processes_.dta();
      check(r, search_.find_first(linear(d.segment, d.offset), *path, static_cast<std::uint8_t>(r.cx())));
      return;
    }
    case 0x56: {
      const std::optional<std::string> to = path_at(r.es, r.di());
      if (!to) return fail(r, DosError::kPathNotFound);
      if (devices_.find(*to) != nullptr) return fail(r, DosError::kAccessDenied);
      check(r, files_.rename(*path, *to));
      return;
    }
    default:
      fail(r, DosError::kInvalidFunction);
  }
}

// A device name means the device in every folder and with any extension,
// before DOS looks at the disk, so no path call reaches a file or folder of
// that name.
void Kernel::Impl::device_path(Regs& r, std::uint8_t function, const std::string& path) {
  switch (function) {
    case 0x3A:  // a device is no folder
    case 0x3B:
      return fail(r, DosError::kPathNotFound);
    case 0x43:
      if (r.al() != 0) return fail(r, r.al() == 1 ? DosError::kAccessDenied : DosError::kInvalidFunction);
      r.set_cx(attr::kDevice);
      r.set_ax(attr::kDevice);
      return succeed(r);
    case 0x4E: {
      const FarPointer d = processes_.dta();
      search_.find_device(linear(d.segment, d.offset), Devices::device_name(path));
      return succeed(r);
    }
    default:  // 39h make a folder, 41h delete, 56h rename
      return fail(r, DosError::kAccessDenied);
  }
}

KeyboardRequest Kernel::Impl::ioctl(Regs& r, bool retry) {
  OpenFile* f = table_.entry(processes_.current(), r.bx());
  switch (r.al()) {
    case 0x00:
      if (f == nullptr) break;
      r.set_dx(table_.device_info(*f));
      r.set_ax(r.dx());
      succeed(r);
      return KeyboardRequest::kNone;
    case 0x01:
      if (f == nullptr) break;
      succeed(r);
      return KeyboardRequest::kNone;
    case 0x06: {
      if (f == nullptr) break;
      bool ready = true;  // a file has input until its end, as DOS says of any file
      if (f->device != nullptr) {
        const Readiness answer = f->device->input_ready(retry);
        if (answer.ask != KeyboardRequest::kNone) return answer.ask;
        ready = answer.ready;
      }
      r.set_al(ready ? 0xFF : 0x00);
      succeed(r);
      return KeyboardRequest::kNone;
    }
    case 0x07:
      if (f == nullptr) break;
      r.set_al(0xFF);
      succeed(r);
      return KeyboardRequest::kNone;
    case 0x08: {
      const int d = r.bl() == 0 ? files_.current_drive() : r.bl() - 1;
      if (!files_.drive_exists(d)) {
        fail(r, DosError::kInvalidDrive);
      } else {
        r.set_ax(1);  // fixed
        succeed(r);
      }
      return KeyboardRequest::kNone;
    }
    default:
      fail(r, DosError::kInvalidFunction);
      return KeyboardRequest::kNone;
  }
  fail(r, DosError::kInvalidHandle);
  return KeyboardRequest::kNone;
}

// ---------------------------------------------------------------- EXEC and termination

void Kernel::Impl::exec(Regs& r) {
  if (r.al() != 0x00) return fail(r, DosError::kInvalidFunction);
  const std::optional<std::string> path = path_at(r.ds, r.dx());
  if (!path) return fail(r, DosError::kPathNotFound);
  // The parent's registers are kept as they are now, with its carry clear.
  succeed(r);
  auto start = processes_.exec(*path, linear(r.es, r.bx()), r);
  if (!start.ok()) return fail(r, start.error);
  const Processes::Start& s = start.value;
  // Start the child through the stub's IRET: a frame of IP, CS and flags on its stack.
  const auto sp = static_cast<std::uint16_t>(s.sp - 6);
  memory_.write16(linear(s.ss, sp), s.ip);
  memory_.write16(linear(s.ss, static_cast<std::uint16_t>(sp + 2)), s.cs);
  memory_.write16(linear(s.ss, static_cast<std::uint16_t>(sp + 4)), 0x0202);
  r.ss = s.ss;
  r.set_sp(sp);
  r.ds = r.es = s.psp;
  r.set_ax(s.fcb_drives);
  r.set_bx(0);
  r.set_cx(0x00FF);
  r.set_dx(s.psp);
  r.set_si(s.ip);
  r.set_di(s.sp);
  r.set_bp(0x091C);
}

void Kernel::Impl::terminate(Regs& r, std::uint8_t code, EndType type, std::optional<std::uint16_t> keep) {
  std::optional<Regs> parent = processes_.terminate(r, code, type, keep);
  if (!parent) {
    shell_->halt();
    host_.machine_stop(code);
    r.set_flag(Regs::kCarry, true);
    return;
  }
  r = *parent;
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

// ---------------------------------------------------------------- Kernel

Kernel::Kernel(GuestMemory& memory, KernelHost& host, DosConfig config)
    : impl_(std::make_unique<Impl>(memory, host, std::move(config))) {}
Kernel::~Kernel() = default;

void Kernel::boot(Regs& cpu) { impl_->boot(cpu); }

bool Kernel::shell_waiting_for_input() const {
  return impl_->shell_ && impl_->shell_->reading_line() && impl_->processes_.first_is_current() &&
         impl_->devices_.console().waiting_for_line();
}

int Kernel::last_return_code() const { return impl_->shell_ ? impl_->shell_->last_return_code() : 0; }
const std::string& Kernel::captured_output() const { return impl_->devices_.console().captured(); }
void Kernel::set_disk_faults(DiskFaults faults) { impl_->table_.set_faults(std::move(faults)); }
std::vector<Kernel::MemoryBlock> Kernel::memory_blocks() const { return impl_->blocks(); }
std::uint32_t Kernel::indos_address() const { return kInDos; }

}  // namespace qvn::vpc::dos
