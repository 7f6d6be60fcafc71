#include "vpc/cpu/cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace qvn::vpc {

namespace {

constexpr std::uint32_t kHighAliasSize = 0x10000;  // FFFF:0010-FFFF:FFFF
constexpr std::uint32_t kTrapFlag = 0x0100;
constexpr std::uint8_t kOpInt = 0xCD;
constexpr std::uint8_t kOpSti = 0xFB;
constexpr std::uint8_t kOpHlt = 0xF4;
constexpr std::uint8_t kOpPopSs = 0x17;
constexpr std::uint8_t kOpMovSreg = 0x8E;
constexpr int kSregSs = 2;
constexpr std::uint32_t kDirectionFlag = 0x0400;
// Below this many iterations a string instruction is left to Unicorn.
constexpr std::uint32_t kBulkIterations = 16;

// The registers of Regs in Unicorn's numbering, in the order of read_all/write_all.
constexpr int kRegIds[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                           UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP,
                           UC_X86_REG_CS,  UC_X86_REG_DS,  UC_X86_REG_ES,  UC_X86_REG_SS,
                           UC_X86_REG_FS,  UC_X86_REG_GS,  UC_X86_REG_IP,  UC_X86_REG_EFLAGS};
constexpr int kRegCount = sizeof(kRegIds) / sizeof(kRegIds[0]);

Regs read_all(uc_engine* uc) {
  std::uint32_t v[kRegCount] = {};
  void* ptrs[kRegCount];
  for (int i = 0; i < kRegCount; ++i) ptrs[i] = &v[i];
  uc_reg_read_batch(uc, const_cast<int*>(kRegIds), ptrs, kRegCount);
  Regs r;
  r.eax = v[0];
  r.ebx = v[1];
  r.ecx = v[2];
  r.edx = v[3];
  r.esi = v[4];
  r.edi = v[5];
  r.ebp = v[6];
  r.esp = v[7];
  r.cs = static_cast<std::uint16_t>(v[8]);
  r.ds = static_cast<std::uint16_t>(v[9]);
  r.es = static_cast<std::uint16_t>(v[10]);
  r.ss = static_cast<std::uint16_t>(v[11]);
  r.fs = static_cast<std::uint16_t>(v[12]);
  r.gs = static_cast<std::uint16_t>(v[13]);
  r.ip = static_cast<std::uint16_t>(v[14]);
  r.eflags = v[15];
  return r;
}

void write_one(uc_engine* uc, int id, std::uint32_t value) { uc_reg_write(uc, id, &value); }

// Unicorn 2.0.1 aborts the process when it meets some invalid encodings
// while it translates (a far CALL or JMP through a register, FF /3 or FF /5
// with mod 11), before the CPU could raise its invalid-opcode fault. A run
// catches that abort and ends with a fault of the guest's code instead.
thread_local sigjmp_buf* g_translation_escape = nullptr;
struct sigaction g_previous_abort {};

void on_abort(int signal) {
  if (g_translation_escape != nullptr) siglongjmp(*g_translation_escape, 1);
  sigaction(SIGABRT, &g_previous_abort, nullptr);
  std::raise(signal);
}

void catch_translation_aborts() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction act {};
    act.sa_handler = &on_abort;
    sigemptyset(&act.sa_mask);
    sigaction(SIGABRT, &act, &g_previous_abort);
  });
}

}  // namespace

void Cpu::EngineDeleter::operator()(uc_struct* uc) const { uc_close(uc); }

Cpu::Cpu(GuestMemory& memory, IoBus& io, Counting counting) : memory_(memory), io_(io), counting_(counting) {
  catch_translation_aborts();
  open_engine();
}

void Cpu::open_engine() {
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) throw std::runtime_error("cannot start the CPU engine");
  uc_.reset(uc);
  if (uc_mem_map_ptr(uc, 0, kGuestMemorySize, UC_PROT_ALL, memory_.data()) != UC_ERR_OK ||
      uc_mem_map_ptr(uc, kGuestMemorySize, kHighAliasSize, UC_PROT_ALL, memory_.data()) != UC_ERR_OK)
    throw std::runtime_error("cannot map guest memory");
  uc_hook h;
  if (counting_ == Counting::kEveryInstruction)
    uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&Cpu::on_code), this, 1, 0);
  else
    uc_hook_add(uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Cpu::on_block), this, 1, 0);
  uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&Cpu::on_interrupt), this, 1, 0);
  uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&Cpu::on_in), this, 1, 0, UC_X86_INS_IN);
  uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&Cpu::on_out), this, 1, 0, UC_X86_INS_OUT);
  // Called only when Unicorn translates a block: it costs nothing in code already translated.
  uc_hook_add(uc, &h, UC_HOOK_EDGE_GENERATED, reinterpret_cast<void*>(&Cpu::on_translated), this, 1, 0);
  translated_ = 0;
  rebuild_wanted_ = false;
  code_pages_ = {};
  blocks_ = {};
  ++engines_;
  if (watching_) add_watch_hook();
}

void Cpu::add_watch_hook() {
  uc_hook h = 0;
  uc_hook_add(uc_.get(), &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Cpu::on_watched_write), this,
              std::uint64_t{watch_begin_}, std::uint64_t{watch_begin_} + watch_size_ - 1);
  watch_hook_ = h;
}

void Cpu::watch_writes(bool on, std::uint32_t begin, std::uint32_t size) {
  if (watching_) uc_hook_del(uc_.get(), watch_hook_);
  watching_ = on;
  watch_begin_ = begin;
  watch_size_ = size;
  if (on) add_watch_hook();
}

void Cpu::on_watched_write(uc_struct*, int, std::uint64_t, int, std::int64_t, void* self) {
  auto* cpu = static_cast<Cpu*>(self);
  cpu->watched_write_ = cpu->executed_;
}

void Cpu::on_translated(uc_struct*, TranslatedBlock* tb, TranslatedBlock*, void* self) {
  static_assert(sizeof(TranslatedBlock) == sizeof(uc_tb) && offsetof(uc_tb, icount) == 8 && offsetof(uc_tb, size) == 10);
  auto* cpu = static_cast<Cpu*>(self);
  cpu->translated_ += tb->icount;
  if (cpu->translated_ >= kTranslatedPerEngine) cpu->rebuild_wanted_ = true;
  cpu->blocks_[(tb->pc ^ (tb->pc >> 12)) % kBlockTableSize] = *tb;
}

std::uint32_t Cpu::block_instructions(std::uint64_t address, std::uint32_t size) const {
  const TranslatedBlock& b = blocks_[(address ^ (address >> 12)) % kBlockTableSize];
  if (b.pc == address && b.size == size) return b.icount;
  // A block Unicorn did not report (the first of a run): about three bytes an instruction.
  return (size + 2) / 3;
}

// The whole state of a real-mode 386 that programs can see: the registers
// (the engine's context holds the FPU, the control and debug registers too).
void Cpu::rebuild_engine() {
  uc_context* context = nullptr;
  if (uc_context_alloc(uc_.get(), &context) != UC_ERR_OK) throw std::runtime_error("cannot save the CPU's state");
  uc_context_save(uc_.get(), context);
  uc_.reset();
  open_engine();
  uc_context_restore(uc_.get(), context);
  uc_context_free(context);
}

Cpu::~Cpu() = default;

Regs Cpu::regs() const { return read_all(uc_.get()); }

void Cpu::set_regs(const Regs& r) {
  uc_engine* uc = uc_.get();
  write_one(uc, UC_X86_REG_EAX, r.eax);
  write_one(uc, UC_X86_REG_EBX, r.ebx);
  write_one(uc, UC_X86_REG_ECX, r.ecx);
  write_one(uc, UC_X86_REG_EDX, r.edx);
  write_one(uc, UC_X86_REG_ESI, r.esi);
  write_one(uc, UC_X86_REG_EDI, r.edi);
  write_one(uc, UC_X86_REG_EBP, r.ebp);
  write_one(uc, UC_X86_REG_ESP, r.esp);
  write_one(uc, UC_X86_REG_CS, r.cs);
  write_one(uc, UC_X86_REG_DS, r.ds);
  write_one(uc, UC_X86_REG_ES, r.es);
  write_one(uc, UC_X86_REG_SS, r.ss);
  write_one(uc, UC_X86_REG_FS, r.fs);
  write_one(uc, UC_X86_REG_GS, r.gs);
  write_one(uc, UC_X86_REG_IP, r.ip);
  write_one(uc, UC_X86_REG_EFLAGS, r.eflags);
  last_address_ = kNoAddress;
}

void Cpu::write_changed(const Regs& b, const Regs& a) {
  uc_engine* uc = uc_.get();
  if (a.eax != b.eax) write_one(uc, UC_X86_REG_EAX, a.eax);
  if (a.ebx != b.ebx) write_one(uc, UC_X86_REG_EBX, a.ebx);
  if (a.ecx != b.ecx) write_one(uc, UC_X86_REG_ECX, a.ecx);
  if (a.edx != b.edx) write_one(uc, UC_X86_REG_EDX, a.edx);
  if (a.esi != b.esi) write_one(uc, UC_X86_REG_ESI, a.esi);
  if (a.edi != b.edi) write_one(uc, UC_X86_REG_EDI, a.edi);
  if (a.ebp != b.ebp) write_one(uc, UC_X86_REG_EBP, a.ebp);
  if (a.esp != b.esp) write_one(uc, UC_X86_REG_ESP, a.esp);
  if (a.ds != b.ds) write_one(uc, UC_X86_REG_DS, a.ds);
  if (a.es != b.es) write_one(uc, UC_X86_REG_ES, a.es);
  if (a.ss != b.ss) write_one(uc, UC_X86_REG_SS, a.ss);
  if (a.fs != b.fs) write_one(uc, UC_X86_REG_FS, a.fs);
  if (a.gs != b.gs) write_one(uc, UC_X86_REG_GS, a.gs);
  if (a.eflags != b.eflags) write_one(uc, UC_X86_REG_EFLAGS, a.eflags);
  // Inside the interrupt hook Unicorn honours a new CS:IP: execution goes on there.
  if (a.cs != b.cs) write_one(uc, UC_X86_REG_CS, a.cs);
  if (a.ip != b.ip || a.cs != b.cs) write_one(uc, UC_X86_REG_IP, a.ip);
}

void Cpu::set_trap(std::uint8_t number, TrapHandler handler) {
  if (number < kFirstTrap || number > kLastTrap) throw std::invalid_argument("not a trap number");
  traps_[number - kFirstTrap] = std::move(handler);
}

bool Cpu::interrupts_enabled() const {
  std::uint32_t flags = 0;
  uc_reg_read(uc_.get(), UC_X86_REG_EFLAGS, &flags);
  return (flags & Regs::kInterrupt) != 0;
}

bool Cpu::in_interrupt_shadow() const {
  // Counted by block, a run never stops inside a shadow (see on_block()).
  if (counting_ == Counting::kByBlock || last_address_ == kNoAddress) return false;
  const auto a = static_cast<std::uint32_t>(last_address_);
  const std::uint8_t op = memory_.read8(a);
  if (op == kOpSti || op == kOpPopSs) return true;
  return op == kOpMovSreg && ((memory_.read8(a + 1) >> 3) & 7) == kSregSs;
}

void Cpu::drop_written_code() {
  uc_engine* uc = uc_.get();
  memory_.take_written_pages([this, uc](std::uint32_t page) {
    // A host service (the video BIOS) wrote there.
    if (watching_ && page * kPageSize >= watch_begin_ && page * kPageSize < watch_begin_ + watch_size_)
      watched_write_ = executed_;
    // A translated block may run on from the page before into this one.
    const bool code = is_code_page(page) || (page > 0 && is_code_page(page - 1));
    if (!code) return;
    code_pages_[page / 64] &= ~(std::uint64_t{1} << (page % 64));
    const std::uint64_t begin = std::uint64_t{page} * kPageSize;
    uc_ctl_remove_cache(uc, begin, begin + kPageSize);
    if (begin < kHighAliasSize) uc_ctl_remove_cache(uc, begin + kGuestMemorySize, begin + kGuestMemorySize + kPageSize);
  });
}

void Cpu::set_fault(const std::string& what) {
  if (fault_.empty()) fault_ = what;
  request_stop();
}

void Cpu::vector_into(Regs& r, std::uint8_t vector) {
  auto push = [&](std::uint16_t v) {
    const auto sp = static_cast<std::uint16_t>(r.sp() - 2);
    r.set_sp(sp);
    memory_.write16(linear(r.ss, sp), v);
  };
  push(static_cast<std::uint16_t>(r.eflags));
  push(r.cs);
  push(r.ip);
  r.eflags &= ~(Regs::kInterrupt | kTrapFlag);
  r.cs = memory_.vector_segment(vector);
  r.ip = memory_.vector_offset(vector);
}

void Cpu::interrupt(std::uint8_t vector) {
  Regs before = regs();
  Regs r = before;
  vector_into(r, vector);
  write_changed(before, r);
  last_address_ = kNoAddress;
}

void Cpu::handle_interrupt(std::uint32_t number) {
  const Regs before = read_all(uc_.get());
  Regs r = before;
  // IP is already past the INT; its opcode is two bytes before.
  const std::uint32_t at = std::uint32_t{before.cs} * 16 + before.ip - 2;
  if (number >= kFirstTrap && number <= kLastTrap && at >= kRomBase && at < kGuestMemorySize &&
      memory_.read8(at) == kOpInt && memory_.read8(at + 1) == number) {
    if (TrapHandler& handler = traps_[number - kFirstTrap]) {
      try {
        handler(r);
      } catch (const std::exception& e) {
        host_failed_ = true;
        set_fault(std::string("host service failed: ") + e.what());
      } catch (...) {
        host_failed_ = true;
        set_fault("host service failed");
      }
      write_changed(before, r);
      drop_written_code();
      return;
    }
  }
  vector_into(r, static_cast<std::uint8_t>(number));
  write_changed(before, r);
  drop_written_code();
}

// The reasons a run ends before an instruction, in the order they count.
bool Cpu::stop_wanted(std::uint64_t address) {
  if (executed_ >= limit_ || stop_requested_.load(std::memory_order_relaxed)) {
    stop_before(address);
    return true;
  }
  if (interrupt_wanted_) {
    std::uint32_t flags = 0;
    uc_reg_read(uc_.get(), UC_X86_REG_EFLAGS, &flags);
    if ((flags & Regs::kInterrupt) != 0) {
      interrupt_wanted_ = false;
      request_stop();
      stop_before(address);
      return true;
    }
  }
  if (rebuild_wanted_) {
    stop_before(address);
    return true;
  }
  return false;
}

void Cpu::on_code(uc_struct*, std::uint64_t address, std::uint32_t, void* self) {
  auto* cpu = static_cast<Cpu*>(self);
  // Marked even when the run stops here: the block holding this instruction
  // is translated already. An instruction that runs on into the next page
  // is covered by drop_written_code(), which looks at the page before.
  cpu->mark_code(static_cast<std::uint32_t>(address));
  if ((cpu->executed_ >= cpu->limit_ || cpu->interrupt_wanted_ || cpu->rebuild_wanted_ ||
       cpu->stop_requested_.load(std::memory_order_relaxed)) &&
      cpu->stop_wanted(address))
    return;
  // Only a prefixed instruction can be a REP MOVS or REP STOS.
  const std::uint8_t first = cpu->memory_.data()[address & kAddressMask];
  if (first >= 0xF2 || first == 0x66 || (first & 0xE7) == 0x26 || first == 0x64 || first == 0x65)
    cpu->run_string_in_bulk(address);
  ++cpu->executed_;
  cpu->last_address_ = address;
}

// A run stops only where a block is entered by a jump, never where one falls
// through from the block before: STI and loads of SS end a block in Unicorn,
// so a stop never lands in their interrupt shadow. IF can only become set by
// an instruction that ends a block too (STI, POPF, IRET), so an interrupt
// waits at most until the next block that is jumped to.
void Cpu::on_block(uc_struct*, std::uint64_t address, std::uint32_t size, void* self) {
  auto* cpu = static_cast<Cpu*>(self);
  cpu->mark_code(static_cast<std::uint32_t>(address));
  cpu->mark_code(static_cast<std::uint32_t>(address + size - 1));
  const bool fell_through = address == cpu->fall_through_;
  cpu->fall_through_ = address + size;
  if (!fell_through && cpu->stop_wanted(address)) return;
  cpu->executed_ += cpu->block_instructions(address, size);
  cpu->run_string_in_bulk(address);
}

// Unicorn runs REP MOVS and REP STOS one iteration a step, each through the
// hooks. Here all iterations but the last are carried out on the host at
// once, as many as the run's budget allows, and counted one an iteration;
// the last is left to Unicorn, which so finishes the instruction as usual.
// Only the common case is taken: 16-bit addresses that wrap in neither
// segment, both ranges below 1 MiB, no overlap that an element-by-element
// copy would repeat as a pattern, and a destination away from translated
// code (the host's writes do not reach Unicorn's check for code that is
// written) and from a watched range. Everything else runs as before.
void Cpu::run_string_in_bulk(std::uint64_t address) {
  const std::uint8_t* const bytes = memory_.data();
  std::uint32_t at = static_cast<std::uint32_t>(address) & kAddressMask;
  bool repeated = false, wide = false;
  int source_segment = UC_X86_REG_DS;
  std::uint8_t op = bytes[at];
  for (int prefixes = 0;; ++prefixes) {
    if (prefixes == 4) return;
    switch (op) {
      case 0xF2:
      case 0xF3: repeated = true; break;
      case 0x66: wide = true; break;
      case 0x26: source_segment = UC_X86_REG_ES; break;
      case 0x2E: source_segment = UC_X86_REG_CS; break;
      case 0x36: source_segment = UC_X86_REG_SS; break;
      case 0x3E: source_segment = UC_X86_REG_DS; break;
      case 0x64: source_segment = UC_X86_REG_FS; break;
      case 0x65: source_segment = UC_X86_REG_GS; break;
      default:
        if (!repeated || (op != 0xA4 && op != 0xA5 && op != 0xAA && op != 0xAB)) return;
        goto string_op;
    }
    at = (at + 1) & kAddressMask;
    op = bytes[at];
  }
string_op:
  const bool move = op == 0xA4 || op == 0xA5;
  const std::uint32_t element = (op & 1) == 0 ? 1 : wide ? 4 : 2;
  uc_engine* uc = uc_.get();
  std::uint32_t ecx = 0;
  uc_reg_read(uc, UC_X86_REG_ECX, &ecx);
  const std::uint32_t count = ecx & 0xFFFF;
  if (count < kBulkIterations || limit_ - executed_ < kBulkIterations || watching_) return;
  std::uint32_t flags = 0, esi = 0, edi = 0, es = 0, source = 0, eax = 0;
  uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
  uc_reg_read(uc, UC_X86_REG_ESI, &esi);
  uc_reg_read(uc, UC_X86_REG_EDI, &edi);
  uc_reg_read(uc, UC_X86_REG_ES, &es);
  uc_reg_read(uc, source_segment, &source);
  uc_reg_read(uc, UC_X86_REG_EAX, &eax);
  const bool down = (flags & kDirectionFlag) != 0;
  const std::uint32_t si = esi & 0xFFFF, di = edi & 0xFFFF;
  // All but the last iteration, within the budget (this one counts as well).
  std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - 1, limit_ - executed_ - 1));
  n = std::min(n, down ? di / element : (0x10000 - di) / element);
  if (move) n = std::min(n, down ? si / element : (0x10000 - si) / element);
  if (n < kBulkIterations) return;
  const std::uint32_t span = n * element;
  // The lowest address each range covers.
  const std::uint32_t to = ((es & 0xFFFF) << 4) + (down ? di - span + element : di);
  const std::uint32_t from = ((source & 0xFFFF) << 4) + (down ? si - span + element : si);
  if (to + span > kGuestMemorySize || (move && from + span > kGuestMemorySize)) return;
  if (move && to != from && (down ? to < from && to + span > from : from < to && from + span > to)) return;
  for (std::uint32_t page = to / kPageSize; page <= (to + span - 1) / kPageSize; ++page)
    if (is_code_page(page) || (page > 0 && is_code_page(page - 1))) return;
  std::uint8_t* const guest = memory_.data();
  if (move) {
    std::memmove(guest + to, guest + from, span);
  } else if (element == 1) {
    std::memset(guest + to, static_cast<int>(eax & 0xFF), span);
  } else {
    std::uint8_t pattern[4];
    for (std::uint32_t i = 0; i < 4; ++i) pattern[i] = static_cast<std::uint8_t>(eax >> (8 * i));
    for (std::uint32_t i = 0; i < span; i += element) std::memcpy(guest + to + i, pattern, element);
  }
  const std::uint32_t step = down ? 0x10000 - span : span;
  write_one(uc, UC_X86_REG_ECX, (ecx & 0xFFFF0000) | (count - n));
  write_one(uc, UC_X86_REG_EDI, (edi & 0xFFFF0000) | ((di + step) & 0xFFFF));
  if (move) write_one(uc, UC_X86_REG_ESI, (esi & 0xFFFF0000) | ((si + step) & 0xFFFF));
  executed_ += n;
}

void Cpu::stop_before(std::uint64_t address) {
  stopped_before_ = address;
  uc_emu_stop(uc_.get());
}

// Unicorn 2.0.1 leaves the linear address in IP when a code hook stops the run
// in code reached by IRET or RETF; the instruction the run stopped before
// tells the right IP.
void Cpu::repair_ip_after_stop() {
  if (stopped_before_ == kNoAddress) return;
  std::uint32_t cs = 0, ip = 0;
  uc_reg_read(uc_.get(), UC_X86_REG_CS, &cs);
  uc_reg_read(uc_.get(), UC_X86_REG_IP, &ip);
  const auto expected = static_cast<std::uint32_t>((stopped_before_ - std::uint64_t{cs & 0xFFFF} * 16) & 0xFFFF);
  if ((ip & 0xFFFF) != expected) write_one(uc_.get(), UC_X86_REG_IP, expected);
  stopped_before_ = kNoAddress;
}

void Cpu::on_interrupt(uc_struct*, std::uint32_t number, void* self) {
  static_cast<Cpu*>(self)->handle_interrupt(number);
}

std::uint32_t Cpu::on_in(uc_struct*, std::uint32_t port, int size, void* self) {
  auto* cpu = static_cast<Cpu*>(self);
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i) v |= std::uint32_t{cpu->io_.read(static_cast<std::uint16_t>(port + i))} << (8 * i);
  if (cpu->after_port_access_) cpu->after_port_access_();
  return v;
}

void Cpu::on_out(uc_struct*, std::uint32_t port, int size, std::uint32_t value, void* self) {
  auto* cpu = static_cast<Cpu*>(self);
  for (int i = 0; i < size; ++i)
    cpu->io_.write(static_cast<std::uint16_t>(port + i), static_cast<std::uint8_t>(value >> (8 * i)));
  if (cpu->after_port_access_) cpu->after_port_access_();
}

Cpu::RunResult Cpu::run(std::uint64_t budget) {
  RunResult result;
  if (faulted()) {
    result.stop = Stop::kFault;
    return result;
  }
  if (rebuild_wanted_) rebuild_engine();
  drop_written_code();
  const std::uint64_t start = executed_;
  limit_ = executed_ + budget;
  uc_err err = UC_ERR_OK;
  bool stopped_by_hook = false;
  while (budget != 0) {
    const Regs r = read_all(uc_.get());
    // Unicorn takes a linear start address and subtracts the CS base from it.
    const std::uint64_t begin = std::uint64_t{r.cs} * 16 + r.ip;
    stopped_before_ = kNoAddress;
    fall_through_ = kNoAddress;
    sigjmp_buf escape;
    if (sigsetjmp(escape, 1) == 0) {
      g_translation_escape = &escape;
      err = uc_emu_start(uc_.get(), begin, ~std::uint64_t{0}, 0, 0);
      g_translation_escape = nullptr;
    } else {
      g_translation_escape = nullptr;
      // The engine was left in the middle of a translation: it is given up
      // (not closed, which could fault) for a fresh one with its registers,
      // and the CPU runs no more.
      const Regs at = read_all(uc_.get());
      static_cast<void>(uc_.release());
      open_engine();
      set_regs(at);
      char where[96];
      std::snprintf(where, sizeof where, "Invalid instruction (not translatable) in the code from %04X:%04X", at.cs,
                    at.ip);
      set_fault(where);
      stop_requested_.store(false, std::memory_order_relaxed);
      result.executed = executed_ - start;
      result.stop = Stop::kFault;
      return result;
    }
    stopped_by_hook = stopped_before_ != kNoAddress;
    repair_ip_after_stop();
    // Stopped for a fresh engine only: the run goes on in it, so that where
    // a run ends never depends on how much Unicorn translated.
    if (err == UC_ERR_OK && stopped_by_hook && rebuild_wanted_ && executed_ < limit_ && !faulted() &&
        !stop_requested_.load(std::memory_order_relaxed)) {
      rebuild_engine();
      drop_written_code();
      continue;
    }
    break;
  }
  result.executed = executed_ - start;
  const bool requested = stop_requested_.exchange(false, std::memory_order_relaxed);
  if (err != UC_ERR_OK) {
    const Regs at = read_all(uc_.get());
    char where[64];
    std::snprintf(where, sizeof where, " at %04X:%04X", at.cs, at.ip);
    set_fault(std::string(uc_strerror(err)) + where);
    stop_requested_.store(false, std::memory_order_relaxed);
  }
  // Unicorn leaves the run right after a HLT, whatever else ended it. A run
  // counted by block ends without the hook only there.
  const bool halted = counting_ == Counting::kEveryInstruction
                          ? last_address_ != kNoAddress &&
                                memory_.read8(static_cast<std::uint32_t>(last_address_)) == kOpHlt
                          : budget != 0 && !stopped_by_hook && err == UC_ERR_OK;
  if (faulted())
    result.stop = Stop::kFault;
  else if (halted && result.executed > 0)
    result.stop = Stop::kHalt;
  else if (requested)
    result.stop = Stop::kRequest;
  else if (executed_ >= limit_)
    result.stop = Stop::kBudget;
  else
    result.stop = Stop::kRequest;
  return result;
}

}  // namespace qvn::vpc
