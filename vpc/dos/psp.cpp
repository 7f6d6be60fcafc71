/*
 * Writes a new program's PSP into guest memory and moves far pointers between registers' form and
 * their stored form, offset word first. build_psp clears all 256 bytes before it sets its fields,
 * so whatever it does not set reads as zero, even where the segment held another program before.
 */
#include "vpc/dos/psp.h"

#include <algorithm>

namespace qvn::vpc::dos {

namespace {
constexpr std::uint8_t kUnusedHandle = 0xFF;
constexpr std::uint8_t kCarriageReturn = 0x0D;
}  // namespace

FarPointer read_far(const GuestMemory& memory, std::uint32_t address) {
  return {memory.read16(address + 2), memory.read16(address)};
}

void write_far(GuestMemory& memory, std::uint32_t address, FarPointer p) {
  memory.write16(address, p.offset);
  memory.write16(address + 2, p.segment);
}

void build_psp(GuestMemory& memory, std::uint16_t segment, const PspSetup& s) {
  const std::uint32_t a = linear(segment, 0);
  memory.fill(a, psp::kSize, 0);
  // Stored low byte first, so memory holds CDh 20h, the INT 20h instruction.
  memory.write16(a, 0x20CD);
  memory.write16(a + psp::kMemoryTop, s.memory_top);
  memory.write8(a + psp::kCpmCall, 0x9A);  // CALL FAR
  write_far(memory, a + psp::kCpmCall + 1, s.cpm_dispatcher);
  write_far(memory, a + psp::kTerminate, s.terminate);
  write_far(memory, a + psp::kCtrlC, s.ctrl_c);
  write_far(memory, a + psp::kCriticalError, s.critical_error);
  memory.write16(a + psp::kParent, s.parent);
  memory.fill(a + psp::kJft, psp::kJftDefaultSize, kUnusedHandle);
  memory.write16(a + psp::kEnvironment, s.environment);
  memory.write16(a + psp::kJftSize, psp::kJftDefaultSize);
  write_far(memory, a + psp::kJftPointer, {segment, psp::kJft});
  memory.write32(a + psp::kPrevious, 0xFFFFFFFF);
  memory.write8(a + psp::kDispatch, 0xCD);  // INT 21h
  memory.write8(a + psp::kDispatch + 1, 0x21);
  memory.write8(a + psp::kDispatch + 2, 0xCB);  // RETF
  memory.write(a + psp::kFcb1, s.fcb1);
  memory.write(a + psp::kFcb2, s.fcb2);
  // A longer tail is cut to 126 characters: the text then starts at 81h and the carriage return
  // lands on FFh, the last byte of the PSP.
  const std::size_t n = std::min<std::size_t>(s.tail.size(), psp::kTailMax);
  memory.write8(a + psp::kTail, static_cast<std::uint8_t>(n));
  memory.write(a + psp::kTail + 1, std::span(reinterpret_cast<const std::uint8_t*>(s.tail.data()), n));
  memory.write8(a + psp::kTail + 1 + static_cast<std::uint32_t>(n), kCarriageReturn);
}

}  // namespace qvn::vpc::dos
