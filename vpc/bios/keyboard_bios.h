// The keyboard BIOS: the INT 09h translation of scan codes into the
// keyboard buffer and the shift flags of the data area, and the INT 16h
// services that read the buffer.
//
// All its state is in the BIOS data area (shift flags 17h/18h/96h, the Alt
// number 19h, the buffer 1Eh with head 1Ah, tail 1Ch, start 80h and end 82h),
// so programs that read or stuff it directly see what the BIOS sees.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "vpc/core/guest_memory.h"
#include "vpc/core/regs.h"

namespace qvn::vpc::bios {

class KeyboardBios {
 public:
  // idle: called when a program asks for a key and none is waiting.
  KeyboardBios(GuestMemory& memory, std::function<void()> idle);

  void reset();

  // One code read from port 60h; returns the bios::rom::kCall* bits of the
  // interrupts the ROM stub must run next.
  std::uint8_t key_code(std::uint8_t code);

  // The buffer. push() fails when it is full: one word always stays free.
  bool push(std::uint16_t key);
  std::optional<std::uint16_t> peek() const;
  std::optional<std::uint16_t> pop();
  bool empty() const { return !peek().has_value(); }

  std::uint64_t key_waits() const { return key_waits_; }

  // INT 16h. Returns with the live carry set when a read must wait.
  void int16(Regs& r);

 private:
  struct Bounds {
    std::uint16_t start, end;
  };
  Bounds bounds() const;
  std::uint8_t flags() const;
  void no_key_waiting();
  void set_shift(std::uint32_t offset, std::uint8_t bit, bool on);
  bool shift(std::uint32_t offset, std::uint8_t bit) const;
  // The next key as INT 16h 00h and 01h give it; takes out the keys they pass over.
  std::optional<std::uint16_t> peek_basic();
  bool modifier_or_lock(std::uint8_t make, bool extended, bool released);
  std::uint16_t translate(std::uint8_t make, bool extended) const;

  GuestMemory& memory_;
  std::function<void()> idle_;
  std::uint64_t key_waits_ = 0;
  int pause_codes_left_ = 0;  // codes of an E1h sequence (Pause) still to skip
};

}  // namespace qvn::vpc::bios
