// The CPU registers a host service reads and writes.
//
// The machine reads every register into a Regs before it calls a trap handler
// and writes them all back afterwards; a handler changes only what its service
// documents. Services see the low 16 bits; the high halves pass through unchanged.
#pragma once

#include <cstdint>

namespace qvn::vpc {

struct Regs {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
  std::uint32_t esi = 0, edi = 0, ebp = 0, esp = 0;
  std::uint16_t cs = 0, ds = 0, es = 0, ss = 0, fs = 0, gs = 0;
  std::uint16_t ip = 0;
  std::uint32_t eflags = 0;

  static constexpr std::uint32_t kCarry = 0x0001;
  static constexpr std::uint32_t kZero = 0x0040;
  static constexpr std::uint32_t kInterrupt = 0x0200;

  std::uint16_t ax() const { return lo(eax); }
  std::uint16_t bx() const { return lo(ebx); }
  std::uint16_t cx() const { return lo(ecx); }
  std::uint16_t dx() const { return lo(edx); }
  std::uint16_t si() const { return lo(esi); }
  std::uint16_t di() const { return lo(edi); }
  std::uint16_t bp() const { return lo(ebp); }
  std::uint16_t sp() const { return lo(esp); }
  std::uint8_t ah() const { return static_cast<std::uint8_t>(eax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(eax); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(ebx >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(ebx); }
  std::uint8_t ch() const { return static_cast<std::uint8_t>(ecx >> 8); }
  std::uint8_t cl() const { return static_cast<std::uint8_t>(ecx); }
  std::uint8_t dh() const { return static_cast<std::uint8_t>(edx >> 8); }
  std::uint8_t dl() const { return static_cast<std::uint8_t>(edx); }

  void set_ax(std::uint16_t v) { setlo(eax, v); }
  void set_bx(std::uint16_t v) { setlo(ebx, v); }
  void set_cx(std::uint16_t v) { setlo(ecx, v); }
  void set_dx(std::uint16_t v) { setlo(edx, v); }
  void set_si(std::uint16_t v) { setlo(esi, v); }
  void set_di(std::uint16_t v) { setlo(edi, v); }
  void set_bp(std::uint16_t v) { setlo(ebp, v); }
  void set_sp(std::uint16_t v) { setlo(esp, v); }
  void set_ah(std::uint8_t v) { eax = (eax & 0xFFFF00FFu) | (std::uint32_t{v} << 8); }
  void set_al(std::uint8_t v) { eax = (eax & 0xFFFFFF00u) | v; }
  void set_bh(std::uint8_t v) { ebx = (ebx & 0xFFFF00FFu) | (std::uint32_t{v} << 8); }
  void set_bl(std::uint8_t v) { ebx = (ebx & 0xFFFFFF00u) | v; }
  void set_ch(std::uint8_t v) { ecx = (ecx & 0xFFFF00FFu) | (std::uint32_t{v} << 8); }
  void set_cl(std::uint8_t v) { ecx = (ecx & 0xFFFFFF00u) | v; }
  void set_dh(std::uint8_t v) { edx = (edx & 0xFFFF00FFu) | (std::uint32_t{v} << 8); }
  void set_dl(std::uint8_t v) { edx = (edx & 0xFFFFFF00u) | v; }

  bool flag(std::uint32_t bit) const { return (eflags & bit) != 0; }
  void set_flag(std::uint32_t bit, bool on) { eflags = on ? (eflags | bit) : (eflags & ~bit); }

 private:
  static std::uint16_t lo(std::uint32_t r) { return static_cast<std::uint16_t>(r); }
  static void setlo(std::uint32_t& r, std::uint16_t v) { r = (r & 0xFFFF0000u) | v; }
};

}  // namespace qvn::vpc
