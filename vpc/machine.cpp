#include "vpc/machine.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <array>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>

#include "vpc/bios/bios.h"
#include "vpc/bios/bios_data_area.h"
#include "vpc/core/host_inbox.h"
#include "vpc/cpu/cpu.h"
#include "vpc/devices/device.h"
#include "vpc/devices/io_bus.h"
#include "vpc/devices/keyboard_controller.h"
#include "vpc/devices/pic.h"
#include "vpc/devices/pit.h"
#include "vpc/devices/uart.h"
#include "vpc/devices/video.h"
#include "vpc/dos/kernel.h"
#include "vpc/dos/kernel_host.h"

namespace qvn::vpc {

static_assert(Machine::kInstructionsPerSecond == kCyclesPerSecond);

namespace {

// Instructions run between two looks at the devices: 2.5 ms of virtual time.
constexpr std::uint64_t kSliceInstructions = 10'000;
constexpr std::uint8_t kPrefixE0 = 0xE0;
constexpr std::uint8_t kBreakBit = 0x80;
constexpr std::uint8_t kIrqBase = 0x08;
// IRQ 0 (timer), 1 (keyboard) and 2 (cascade) enabled, as a PC BIOS leaves the 8259.
constexpr std::uint8_t kBootIrqMask = 0xF8;

dos::DosConfig dos_config(const MachineConfig& c) {
  dos::DosConfig d;
  d.drives = c.drives;
  d.environment = c.environment;
  d.version_major = c.dos_major;
  d.version_minor = c.dos_minor;
  d.startup_commands = c.startup_commands;
  d.disk_faults = c.disk_faults;
  return d;
}

}  // namespace

class Machine::Impl final : public dos::KernelHost, public bios::BiosHost {
 public:
  explicit Impl(MachineConfig config);

  // dos::KernelHost and bios::BiosHost
  void console_out(std::uint8_t ch) override { bios_.video().teletype(0, ch); }
  DateTime now() const override { return advanced(config_.clock_start, clock_.now() / (kCyclesPerSecond / 100)); }
  void guest_idle() override;
  void set_trap(std::uint8_t number, TrapHandler handler) override { cpu_.set_trap(number, std::move(handler)); }
  void machine_stop(int exit_code) override {
    if (!stopped_) exit_code_ = exit_code;
    stopped_ = true;
    cpu_.request_stop();
  }

  bool run_for(double virtual_seconds, const std::function<bool()>& until);
  void key_code(std::uint8_t code);
  bool keyboard_idle() const;
  void raise_irq(int line);

  MachineConfig config_;
  GuestMemory memory_;
  IoBus io_;
  // Exact counts only where time follows them.
  Cpu cpu_{memory_, io_,
           config_.clock_mode == ClockMode::kDeterministic ? Cpu::Counting::kEveryInstruction : Cpu::Counting::kByBlock};
  VirtualClock clock_{config_.clock_mode, [this] { return cpu_.instructions(); }};
  HostInbox inbox_{[this] { cpu_.request_stop(); }};
  // The chips, each wired to its interrupt line as on a PC.
  Pic pic_;
  Pit pit_{clock_, pic_.connect(0)};
  KeyboardController keyboard_{clock_, pit_, pic_.connect(1)};
  Video video_{memory_};
  // The lines raise_irq() pulses, one source of their own on each input.
  std::array<IrqLine, Pic::kLines> host_lines_{};
  bios::Bios bios_{memory_, video_, *this};
  drivers::Drivers drivers_{memory_, config_.drivers};
  std::unique_ptr<dos::Kernel> kernel_;
  // COM1-COM4, present where the configuration plugs in a line.
  std::array<std::unique_ptr<Uart>, 4> uarts_{};
  std::function<void(const serial::SerialByte&)> serial_monitor_;

  bool serial_busy() const;

  bool stopped_ = false;
  int exit_code_ = 0;
  std::string fault_;
  bool halted_ = false;
  Cycles run_target_ = 0;
  std::optional<std::chrono::steady_clock::time_point> host_deadline_;
  bool host_time_up_ = false;
  std::uint64_t key_arrival_ = 0;

 private:
  void add_device(Device& device) {
    devices_.push_back(&device);
    device.attach(io_);
  }
  Cycles next_event(Cycles now);
  void service_devices(Cycles now);
  // Takes a pending hardware interrupt; true when one waits behind an interrupt shadow.
  bool deliver_interrupt();
  void wait_for_event(Cycles until);
  void fail(const std::string& why);
  bool host_time_up();
  void after_port_access();
  bool deterministic() const { return clock_.mode() == ClockMode::kDeterministic; }

  std::vector<Device*> devices_;
  // Keyboard codes posted to the inbox and not yet delivered.
  std::atomic<int> codes_in_inbox_{0};
};

Machine::Impl::Impl(MachineConfig config) : config_(std::move(config)) {
  if (!is_valid(config_.clock_start)) throw std::invalid_argument("clock_start is not a valid date and time");
  // A new chip joins here (and, when it needs host input, through inbox_).
  for (Device* d : std::initializer_list<Device*>{&pic_, &pit_, &keyboard_, &video_}) add_device(*d);
  for (int line = 0; line < Pic::kLines; ++line) host_lines_[line] = pic_.connect(line);
  static constexpr std::uint16_t kComBases[4] = {Uart::kCom1, Uart::kCom2, Uart::kCom3, Uart::kCom4};
  static constexpr int kComIrqs[4] = {4, 3, 4, 3};
  for (std::size_t n = 0; n < uarts_.size(); ++n) {
    serial::SerialLine* line = config_.serial_lines[n].get();
    if (line == nullptr) continue;
    uarts_[n] = std::make_unique<Uart>(clock_, kComBases[n], *line, pic_.connect(kComIrqs[n]));
    uarts_[n]->set_monitor([this, n](Uart::Direction d, std::uint8_t byte, Cycles at) {
      if (serial_monitor_)
        serial_monitor_(
            {static_cast<int>(n) + 1, d != Uart::Direction::kReceived, byte, at, d == Uart::Direction::kDropped});
    });
    // A line's own thread has something: the machine looks at its chips at once.
    line->set_wake([this] { inbox_.post([] {}); });
    add_device(*uarts_[n]);
  }

  pic_.set_on_pending([this] { cpu_.want_interrupt(true); });
  cpu_.set_after_port_access([this] { after_port_access(); });
  memory_.fill(0, kGuestMemorySize, 0);
  pic_.reset(kIrqBase, kBootIrqMask);
  pit_.reset();
  keyboard_.reset();
  video_.reset();
  bios_.power_on();
  {
    // As a BIOS's power-on search: the UARTs found, in the order of their
    // addresses, fill the table from its start; the equipment word counts them.
    int found = 0;
    for (const auto& u : uarts_) {
      if (!u) continue;
      memory_.write16(bda::at(bda::kComPorts) + 2u * static_cast<std::uint32_t>(found), u->base());
      ++found;
    }
    const std::uint16_t equipment = memory_.read16(bda::at(bda::kEquipment));
    memory_.write16(bda::at(bda::kEquipment),
                    static_cast<std::uint16_t>((equipment & ~0x0E00u) | (static_cast<unsigned>(found) << 9)));
  }

  Regs r;
  r.eflags = 0x0002 | Regs::kInterrupt;
  if (config_.boot_image) {
    const BootImage& image = *config_.boot_image;
    if (image.bytes.size() + image.offset > 0x10000) throw std::invalid_argument("boot image does not fit its segment");
    memory_.write(linear(image.segment, image.offset), std::span(image.bytes));
    r.cs = r.ds = r.es = r.ss = image.segment;
    r.ip = image.offset;
    r.esp = 0xFFFE;
  } else {
    kernel_ = std::make_unique<dos::Kernel>(memory_, *this, dos_config(config_));
    kernel_->boot(r);
    drivers_.install([this](std::uint8_t n, TrapHandler h) { set_trap(n, std::move(h)); });
  }
  cpu_.set_regs(r);
  run_target_ = clock_.now();
}

void Machine::Impl::fail(const std::string& why) {
  if (fault_.empty()) fault_ = why;
  if (!stopped_) exit_code_ = -1;
  stopped_ = true;
}

void Machine::Impl::key_code(std::uint8_t code) {
  codes_in_inbox_.fetch_add(1, std::memory_order_relaxed);
  inbox_.post([this, code] {
    keyboard_.enqueue(code);
    codes_in_inbox_.fetch_sub(1, std::memory_order_relaxed);
  });
}

void Machine::Impl::raise_irq(int line) {
  if (line < 0 || line >= Pic::kLines)
    throw std::out_of_range("IRQ " + std::to_string(line) + ": this PC has one 8259, with IRQ 0-7");
  inbox_.post([this, line] { host_lines_[line].pulse(); });
}

bool Machine::Impl::keyboard_idle() const {
  if (codes_in_inbox_.load(std::memory_order_relaxed) != 0) return false;
  return keyboard_.idle() && bios_.keyboard().empty();
}

Cycles Machine::Impl::next_event(Cycles now) {
  if (inbox_.filled()) return now;
  Cycles next = kNever;
  for (const Device* d : devices_) next = std::min(next, d->next_event());
  return next;
}

void Machine::Impl::service_devices(Cycles now) {
  inbox_.deliver();
  const bool key_waiting = keyboard_.output_full();
  for (Device* d : devices_) d->advance(now);
  if (!key_waiting && keyboard_.output_full()) key_arrival_ = cpu_.instructions();
}

bool Machine::Impl::deliver_interrupt() {
  cpu_.want_interrupt(false);
  if (!pic_.pending()) return false;
  if (!cpu_.interrupts_enabled()) {
    cpu_.want_interrupt(true);
    return false;
  }
  if (cpu_.in_interrupt_shadow()) return true;
  cpu_.interrupt(pic_.acknowledge());
  halted_ = false;
  return false;
}

void Machine::Impl::wait_for_event(Cycles until) {
  auto moment = clock_.host_time(until);
  if (host_deadline_ && *host_deadline_ < moment) moment = *host_deadline_;
  inbox_.wait_until(moment);
}

bool Machine::Impl::host_time_up() {
  if (!host_deadline_ || host_time_up_) return host_time_up_;
  host_time_up_ = std::chrono::steady_clock::now() >= *host_deadline_;
  return host_time_up_;
}

// A port access may have given a chip an event sooner than the slice would
// end (the keyboard's next code is due a byte time after port 60h was read):
// the slice ends there, so the chip acts at its exact time.
void Machine::Impl::after_port_access() {
  if (!deterministic()) return;
  const Cycles now = clock_.now();
  Cycles next = kNever;
  for (const Device* d : devices_) next = std::min(next, d->next_event());
  if (next == kNever) return;
  cpu_.end_slice_at(cpu_.instructions() + (next > now ? next - now : 0));
}

void Machine::Impl::guest_idle() {
  // The guest waits for input, which can come no sooner than the next chip
  // event: the machine waits until then, in deterministic mode by letting
  // virtual time jump there as for a halted CPU, and ends the slice, so that
  // whoever runs the machine sees the wait when it begins.
  const Cycles now = clock_.now();
  const Cycles until = std::min(next_event(now), run_target_);
  if (until > now) {
    if (deterministic())
      clock_.skip_to(until);
    else
      wait_for_event(until);
  }
  cpu_.request_stop();
}

bool Machine::Impl::run_for(double virtual_seconds, const std::function<bool()>& until) {
  if (stopped_) return false;
  if (until && until()) return true;
  // A run of more than a thousand years is a run without an end.
  const double seconds = std::clamp(std::isnan(virtual_seconds) ? 0.0 : virtual_seconds, 0.0, 3.2e10);
  const Cycles target = clock_.now() + static_cast<Cycles>(seconds * static_cast<double>(kCyclesPerSecond));
  run_target_ = target;
  while (!stopped_) {
    const Cycles now = clock_.now();
    if (now >= target) break;
    service_devices(now);
    const bool shadowed = deliver_interrupt();
    if (host_time_up()) return false;
    if (halted_) {
      // With interrupts disabled nothing wakes the CPU again: like a PC, the
      // machine hangs until whoever runs it gives up.
      const Cycles next = cpu_.interrupts_enabled() ? std::min(next_event(now), target) : target;
      if (deterministic())
        clock_.skip_to(next);
      else
        wait_for_event(next);
    } else {
      std::uint64_t budget = kSliceInstructions;
      if (deterministic()) {
        const Cycles next = std::min(next_event(now), target);
        budget = std::clamp<std::uint64_t>(next > now ? next - now : 1, 1, kSliceInstructions);
      }
      if (shadowed) budget = 1;
      const Cpu::RunResult result = cpu_.run(budget);
      if (result.stop == Cpu::Stop::kFault) {
        fail((cpu_.host_failed() ? "the virtual PC failed: " : "CPU fault: ") + cpu_.fault());
        break;
      }
      if (result.stop == Cpu::Stop::kHalt) halted_ = true;
    }
    if (until && until()) return true;
  }
  return false;
}

bool Machine::Impl::serial_busy() const {
  for (std::size_t n = 0; n < uarts_.size(); ++n) {
    const Uart* u = uarts_[n].get();
    if (u == nullptr) continue;
    if (u->shifting() || config_.serial_lines[n]->in_call()) return true;
    const int irq = n % 2 == 0 ? 4 : 3;
    const bool unmasked = (pic_.mask_register() & (1u << irq)) == 0;
    // A handler below the ROMs (F0000h) is a program's.
    const auto vector = static_cast<std::uint8_t>(0x08 + irq);
    if (u->interrupts_enabled() && unmasked &&
        linear(memory_.vector_segment(vector), memory_.vector_offset(vector)) < 0xF0000)
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------

Machine::Machine(MachineConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Machine::~Machine() = default;

GuestMemory& Machine::memory() { return impl_->memory_; }
const GuestMemory& Machine::memory() const { return impl_->memory_; }

dos::Kernel& Machine::dos() {
  if (!impl_->kernel_) throw std::logic_error("this machine booted a program, not DOS");
  return *impl_->kernel_;
}

bool Machine::run_for(double virtual_seconds, const std::function<bool()>& until) {
  return impl_->run_for(virtual_seconds, until);
}
bool Machine::stopped() const { return impl_->stopped_; }
int Machine::exit_code() const { return impl_->exit_code_; }
const std::string& Machine::fault() const { return impl_->fault_; }

double Machine::virtual_seconds() const { return VirtualClock::seconds(impl_->clock_.now()); }
std::uint64_t Machine::instructions_executed() const { return impl_->cpu_.instructions(); }
DateTime Machine::now() const { return impl_->now(); }

void Machine::key_press(std::uint8_t make, bool extended) {
  if (extended) impl_->key_code(kPrefixE0);
  impl_->key_code(static_cast<std::uint8_t>(make & ~kBreakBit));
}
void Machine::key_release(std::uint8_t make, bool extended) {
  if (extended) impl_->key_code(kPrefixE0);
  impl_->key_code(static_cast<std::uint8_t>(make | kBreakBit));
}
bool Machine::keyboard_idle() const { return impl_->keyboard_idle(); }
std::uint64_t Machine::key_waits() const { return impl_->bios_.keyboard().key_waits(); }

std::uint8_t Machine::screen_char(int column, int row) const {
  if (column < 0 || column >= Video::kColumns || row < 0 || row >= Video::kRows) return 0;
  return impl_->video_.char_at(column, row);
}
std::uint8_t Machine::screen_attr(int column, int row) const {
  if (column < 0 || column >= Video::kColumns || row < 0 || row >= Video::kRows) return 0;
  return impl_->video_.attr_at(column, row);
}
int Machine::cursor_column() const { return impl_->video_.cursor_column(); }
int Machine::cursor_row() const { return impl_->video_.cursor_row(); }
bool Machine::cursor_visible() const { return impl_->video_.cursor_visible(); }
std::uint64_t Machine::bell_count() const { return impl_->bios_.video().bell_count(); }

bool Machine::has_serial_port(int port) const {
  return port >= 1 && port <= 4 && impl_->uarts_[static_cast<std::size_t>(port - 1)] != nullptr;
}
void Machine::set_serial_monitor(std::function<void(const serial::SerialByte&)> monitor) {
  impl_->serial_monitor_ = std::move(monitor);
}
std::uint64_t Machine::serial_bytes() const {
  std::uint64_t n = 0;
  for (const auto& u : impl_->uarts_)
    if (u) n += u->bytes_moved();
  return n;
}
bool Machine::serial_busy() const { return impl_->serial_busy(); }

Regs Machine::regs() const { return impl_->cpu_.regs(); }
void Machine::set_regs(const Regs& r) {
  impl_->cpu_.set_regs(r);
  impl_->halted_ = false;
}
drivers::Drivers& Machine::drivers() { return impl_->drivers_; }

void Machine::set_trap(std::uint8_t number, TrapHandler handler) { impl_->set_trap(number, std::move(handler)); }
void Machine::raise_irq(int line) { impl_->raise_irq(line); }

void Machine::set_host_time_limit(double seconds) {
  impl_->host_time_up_ = false;
  impl_->host_deadline_ =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(std::clamp(seconds, 0.0, 3.2e9)));
}
bool Machine::host_time_up() const { return impl_->host_time_up_; }
std::uint64_t Machine::instructions_at_key_arrival() const { return impl_->key_arrival_; }
void Machine::watch_video_writes(bool on) { impl_->cpu_.watch_writes(on, Video::kTextBase, 0x8000); }
std::uint64_t Machine::instructions_at_video_write() const { return impl_->cpu_.instructions_at_watched_write(); }
int Machine::cpu_engines() const { return impl_->cpu_.engines(); }
void Machine::guest_idle() { impl_->guest_idle(); }

}  // namespace qvn::vpc
