// The 386 in real mode, emulated by Unicorn over the guest's first megabyte.
//
// The 64 KiB above 1 MiB that real mode reaches (segment FFFFh) map onto the
// start of memory, as with the A20 line off. INT n vectors through the
// interrupt vector table at 0000:0000 as the CPU does, except that an
// INT E0h-FFh whose opcode lies in the ROM area calls the registered host
// handler (see vpc/core/trap.h). IN and OUT go to the I/O bus.
//
// run() executes a budget of instructions and counts exactly what ran. It
// ends early when the CPU halts (HLT), when request_stop() was called, at
// the instruction end_slice_at() named, or on a fault (an invalid opcode, an
// access outside the address space), after which the CPU is not run again.
//
// Counting. A deterministic machine needs the count exact at every
// instruction (a port read sees the timer as it stands then, a slice ends at
// the instruction an event falls on): a hook on every instruction counts
// them. A real-time machine needs no exact count: a hook on every block of
// translated code adds the block's instructions, and a run stops only where
// a block begins (see on_block()). Either way a REP MOVS or REP STOS, which
// Unicorn runs one iteration a step, is carried out on the host in one go
// while its bytes stay away from code (run_string_in_bulk()); every
// iteration still counts as one instruction.
//
// Code that rewrites itself makes Unicorn 2.0.1 translate anew at every
// write; its buffer of translated code fills and Unicorn crashes when it
// empties it during such a write. The CPU therefore counts the instructions
// Unicorn translates and, well before the buffer can fill, stops the run,
// moves the registers into a fresh engine and goes on (see rebuild_engine()).
// The fresh engine also gives back the memory the old one's code took.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vpc/core/guest_memory.h"
#include "vpc/core/regs.h"
#include "vpc/core/trap.h"
#include "vpc/devices/io_bus.h"

struct uc_struct;

namespace qvn::vpc {

class Cpu {
 public:
  enum class Stop { kBudget, kHalt, kRequest, kFault };
  struct RunResult {
    std::uint64_t executed = 0;
    Stop stop = Stop::kBudget;
  };

  enum class Counting { kEveryInstruction, kByBlock };

  Cpu(GuestMemory& memory, IoBus& io, Counting counting = Counting::kEveryInstruction);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  Regs regs() const;
  void set_regs(const Regs& r);

  void set_trap(std::uint8_t number, TrapHandler handler);

  RunResult run(std::uint64_t budget);
  // Ends the current run() before its next instruction; any thread may call it.
  void request_stop() { stop_requested_.store(true, std::memory_order_relaxed); }
  // Ends the current run() before the instruction with this count (see
  // instructions()) if it would run further; only from the CPU's thread.
  void end_slice_at(std::uint64_t instruction) {
    if (instruction < limit_) limit_ = instruction < executed_ ? executed_ : instruction;
  }
  // Called after every port access, inside the run (a chip's next event may have moved).
  void set_after_port_access(std::function<void()> f) { after_port_access_ = std::move(f); }

  // Engines started since power-on (1 until code that makes Unicorn translate
  // much, such as code that rewrites itself, forced a new one).
  int engines() const { return engines_; }

  // While set, the run ends at the first instruction at which interrupts are
  // enabled: a hardware interrupt waits for the CPU.
  void want_interrupt(bool on) { interrupt_wanted_ = on; }

  // Instructions executed since power-on; exact also inside a run (in a trap or port access).
  std::uint64_t instructions() const { return executed_; }

  bool interrupts_enabled() const;
  // The last instruction was STI or loaded SS: the CPU takes no interrupt
  // before the next one has run.
  bool in_interrupt_shadow() const;

  // Enters an interrupt as the CPU does: pushes FLAGS, CS and IP, clears IF
  // and TF, and loads CS:IP from the vector. Only between runs.
  void interrupt(std::uint8_t vector);

  // Calls a hook at every write to [begin, begin + size) while on; it slows
  // every write of the guest, so only measurements turn it on.
  void watch_writes(bool on, std::uint32_t begin, std::uint32_t size);
  std::uint64_t instructions_at_watched_write() const { return watched_write_; }

  bool faulted() const { return !fault_.empty(); }
  // The fault was a host service's failure, not the guest's.
  bool host_failed() const { return host_failed_; }
  const std::string& fault() const { return fault_; }

 private:
  struct EngineDeleter {
    void operator()(uc_struct* uc) const;
  };

  static void on_code(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void on_block(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
  static void on_interrupt(uc_struct* uc, std::uint32_t number, void* self);
  static std::uint32_t on_in(uc_struct* uc, std::uint32_t port, int size, void* self);
  static void on_out(uc_struct* uc, std::uint32_t port, int size, std::uint32_t value, void* self);
  struct TranslatedBlock {
    std::uint64_t pc;
    std::uint16_t icount;
    std::uint16_t size;
  };
  static void on_translated(uc_struct* uc, TranslatedBlock* tb, TranslatedBlock* previous, void* self);
  static void on_watched_write(uc_struct* uc, int type, std::uint64_t address, int size, std::int64_t value,
                               void* self);
  void add_watch_hook();

  // With a hook on every instruction, a translated instruction takes a few
  // hundred bytes of Unicorn's 1 GiB buffer (code that rewrites itself in a
  // loop makes it translate thousands a step); a fresh engine after this many
  // keeps the buffer far from full and the host's memory small.
  static constexpr std::uint64_t kTranslatedPerEngine = 100'000;
  // The instructions of the blocks Unicorn translated, by address (on_block's count).
  static constexpr std::size_t kBlockTableSize = 4096;

  void open_engine();
  void rebuild_engine();

  static constexpr std::uint64_t kNoAddress = ~std::uint64_t{0};

  bool stop_wanted(std::uint64_t address);
  std::uint32_t block_instructions(std::uint64_t address, std::uint32_t size) const;
  void run_string_in_bulk(std::uint64_t address);
  void handle_interrupt(std::uint32_t number);
  void stop_before(std::uint64_t address);
  void repair_ip_after_stop();
  void vector_into(Regs& r, std::uint8_t vector);
  void write_changed(const Regs& before, const Regs& after);
  // Drops what Unicorn translated from pages the host wrote. Only pages that
  // instructions ran from can hold translations, so only those are dropped.
  void drop_written_code();
  void mark_code(std::uint32_t address) {
    const std::uint32_t page = (address & kAddressMask) / kPageSize;
    code_pages_[page / 64] |= std::uint64_t{1} << (page % 64);
  }
  bool is_code_page(std::uint32_t page) const { return (code_pages_[page / 64] >> (page % 64) & 1) != 0; }
  void set_fault(const std::string& what);

  GuestMemory& memory_;
  IoBus& io_;
  Counting counting_;
  std::unique_ptr<uc_struct, EngineDeleter> uc_;
  std::array<TrapHandler, kLastTrap - kFirstTrap + 1> traps_{};
  std::uint64_t executed_ = 0;
  std::uint64_t limit_ = 0;
  std::uint64_t last_address_ = kNoAddress;
  std::uint64_t stopped_before_ = kNoAddress;
  std::atomic<bool> stop_requested_{false};
  bool interrupt_wanted_ = false;
  std::array<std::uint64_t, kPageCount / 64> code_pages_{};
  std::string fault_;
  std::function<void()> after_port_access_;
  std::uint64_t translated_ = 0;
  bool rebuild_wanted_ = false;
  // Where the block that ran last ends: a block that begins there was reached
  // by falling through, perhaps right after an STI or a load of SS.
  std::uint64_t fall_through_ = kNoAddress;
  std::array<TranslatedBlock, kBlockTableSize> blocks_{};
  bool host_failed_ = false;
  bool watching_ = false;
  std::uint32_t watch_begin_ = 0, watch_size_ = 0;
  std::uintptr_t watch_hook_ = 0;
  std::uint64_t watched_write_ = 0;
  int engines_ = 0;
};

}  // namespace qvn::vpc
