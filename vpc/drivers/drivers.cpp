/*
 * Builds the EMS, XMS and mouse services the configuration asks for and ties them to guest
 * interrupts. The constructor leaves a null pointer for each device that is off, and install goes
 * by those pointers when it sets vectors and traps. A trap then hands the guest's registers to the
 * matching object.
 */
#include "vpc/drivers/drivers.h"

#include <algorithm>
#include <span>
#include <stdexcept>

#include "drivers_rom_labels.h"

extern "C" const unsigned char qvn_drivers_rom[];
extern "C" const unsigned char qvn_drivers_rom_end[];

namespace qvn::vpc::drivers {

namespace {
// EMS holds at most 32 MiB (2048 pages), XMS at most 64 MiB (16-bit KiB).
constexpr std::uint32_t kMaxEmsKb = 32768;
constexpr std::uint32_t kMaxXmsKb = 65535;
}  // namespace

Drivers::Drivers(GuestMemory& memory, DriverConfig config) : memory_(memory) {
  if (config.ems_kb > kMaxEmsKb || config.xms_kb > kMaxXmsKb)
    throw std::invalid_argument("EMS holds at most 32768 KiB and XMS at most 65535 KiB");
  // A page is 16 KiB and a remainder is dropped: 40 KiB gives 2 pages, 15 KiB gives no EMS.
  if (config.ems_kb >= 16) {
    ems_ = std::make_unique<Ems>(memory_, static_cast<std::uint16_t>(config.ems_kb / 16));
    ems_->refuse_allocations(config.ems_refuses_allocations);
  }
  if (config.xms_kb > 0) {
    xms_ = std::make_unique<Xms>(memory_, static_cast<std::uint16_t>(config.xms_kb));
    xms_->refuse_allocations(config.xms_refuses_allocations);
  }
  if (config.mouse) mouse_ = std::make_unique<Mouse>(memory_);
}

void Drivers::install(const std::function<void(std::uint8_t, TrapHandler)>& set_trap) {
  const auto size = static_cast<std::size_t>(qvn_drivers_rom_end - qvn_drivers_rom);
  if (size > kDriverRom.size()) throw std::logic_error("the drivers' ROM outgrows its range");
  memory_.write(kDriverRom.begin, std::span(qvn_drivers_rom, size));
  if (ems_) {
    ems_->install(rom::kEmsInt67);
    // The handlers capture this, so the object must stay at its address while traps can fire.
    set_trap(trap::kEms, [this](Regs& r) { ems_->int67(r); });
  }
  if (xms_) {
    // The old INT 2Fh vector must be saved before set_vector replaces it, or the chain to it is
    // lost.
    const std::uint32_t previous = linear(kRomCodeSegment, rom::kXmsPreviousInt2f);
    memory_.write16(previous, memory_.read16(0x2F * 4));
    memory_.write16(previous + 2, memory_.read16(0x2F * 4 + 2));
    memory_.set_vector(0x2F, kRomCodeSegment, rom::kXmsInt2f);
    set_trap(trap::kXms, [this](Regs& r) { xms_->call(r); });
  }
  if (mouse_) {
    memory_.set_vector(0x33, kRomCodeSegment, rom::kMouseInt33);
    set_trap(trap::kMouse, [this](Regs& r) { mouse_->int33(r); });
  }
}

}  // namespace qvn::vpc::drivers
