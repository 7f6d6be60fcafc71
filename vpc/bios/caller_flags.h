// Results that a BIOS service returns in the flags: the ROM stub ends with
// IRET, so the service writes them into the FLAGS image of the caller's
// interrupt frame at SS:SP (IP, CS, FLAGS) as the trap sees it.
#pragma once

#include <cstdint>

#include "vpc/core/guest_memory.h"
#include "vpc/core/regs.h"

namespace qvn::vpc::bios {

inline void set_caller_flag(GuestMemory& memory, const Regs& r, std::uint32_t bit, bool on) {
  const std::uint32_t a = linear(r.ss, static_cast<std::uint16_t>(r.sp() + 4));
  const std::uint16_t flags = memory.read16(a);
  memory.write16(a, static_cast<std::uint16_t>(on ? (flags | bit) : (flags & ~bit)));
}

}  // namespace qvn::vpc::bios
