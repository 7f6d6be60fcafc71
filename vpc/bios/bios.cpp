#include "vpc/bios/bios.h"

#include <cstring>
#include <span>
#include <stdexcept>

#include "vpc/bios/bios_data_area.h"
#include "vpc/bios/bios_rom.h"
#include "vpc/bios/caller_flags.h"

extern "C" const unsigned char qvn_bios_rom[];
extern "C" const unsigned char qvn_bios_rom_end[];

namespace qvn::vpc::bios {

namespace {
constexpr char kRomDate[] = "01/01/26";
}  // namespace

Bios::Bios(GuestMemory& memory, Video& video, BiosHost& host)
    : memory_(memory),
      host_(host),
      keyboard_(memory, [&host] { host.guest_idle(); }),
      video_(memory, video),
      clock_(memory, [&host] { return host.now(); }) {}

void Bios::power_on() {
  const auto size = static_cast<std::size_t>(qvn_bios_rom_end - qvn_bios_rom);
  if (size > kBiosRom.size()) throw std::logic_error("the BIOS ROM outgrows its range");
  memory_.write(kBiosRom.begin, std::span(qvn_bios_rom, size));
  // The reset vector (JMP F000:halt), the ROM date and the model byte of an AT.
  const std::uint8_t reset[] = {0xEA, static_cast<std::uint8_t>(rom::kHalt), static_cast<std::uint8_t>(rom::kHalt >> 8),
                                static_cast<std::uint8_t>(kBiosRomSegment),
                                static_cast<std::uint8_t>(kBiosRomSegment >> 8)};
  memory_.write(rom::kResetVector, std::span(reset));
  memory_.write(rom::kDate, std::span(reinterpret_cast<const std::uint8_t*>(kRomDate), std::strlen(kRomDate)));
  memory_.write8(rom::kModel, rom::kModelAt);

  for (int v = 0; v < 256; ++v) memory_.set_vector(static_cast<std::uint8_t>(v), kBiosRomSegment, rom::kIretOnly);
  const struct {
    std::uint8_t vector;
    std::uint16_t offset;
  } services[] = {{0x08, rom::kInt08}, {0x09, rom::kInt09}, {0x10, rom::kInt10}, {0x11, rom::kInt11},
                  {0x12, rom::kInt12}, {0x13, rom::kInt13}, {0x15, rom::kInt15}, {0x16, rom::kInt16},
                  {0x1A, rom::kInt1a}, {0x0A, rom::kIrq2},  {0x0B, rom::kIrq3},  {0x0C, rom::kIrq4},
                  {0x0D, rom::kIrq5},  {0x0E, rom::kIrq6},  {0x0F, rom::kIrq7}};
  for (const auto& s : services) memory_.set_vector(s.vector, kBiosRomSegment, s.offset);

  memory_.fill(bda::kBase, 0x100, 0);
  memory_.write16(bda::at(bda::kEquipment), kEquipment);
  memory_.write16(bda::at(bda::kMemoryKib), kMemoryKib);
  keyboard_.reset();
  video_.set_mode(0x03);
  clock_.reset(host_.now());

  host_.set_trap(trap::kTimer, [this](Regs&) { clock_.tick(); });
  host_.set_trap(trap::kKeyCode, [this](Regs& r) { r.set_ah(keyboard_.key_code(r.al())); });
  host_.set_trap(trap::kKeyboard, [this](Regs& r) { keyboard_.int16(r); });
  host_.set_trap(trap::kVideo, [this](Regs& r) { video_.int10(r); });
  host_.set_trap(trap::kSystem, [this](Regs& r) { int15(r); });
  host_.set_trap(trap::kClock, [this](Regs& r) { clock_.int1a(r); });
}

void Bios::int15(Regs& r) {
  // 4Fh is the keyboard intercept: carry set means "use the code", and AL stays.
  if (r.ah() != 0x4F) r.set_ah(0x86);
  set_caller_flag(memory_, r, Regs::kCarry, true);
}

}  // namespace qvn::vpc::bios
