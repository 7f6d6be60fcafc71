#include "vpc/testing/key_instructions.h"

#include "vpc/core/virtual_clock.h"

namespace qvn::vpc::testing {

namespace {

constexpr std::uint32_t kBiosBufferTail = 0x41C;  // 0040:001C
constexpr double kOneInstruction = 1.0 / static_cast<double>(kCyclesPerSecond);
constexpr double kScanCodeGap = 0.001;  // the keyboard sends one code a millisecond

}  // namespace

std::uint64_t run_to_next_key_wait(VirtualPc& pc, const std::function<void()>& on_instruction) {
  auto& m = pc.machine();
  const std::uint64_t waits = m.key_waits();
  while (m.key_waits() == waits) {
    if (on_instruction) on_instruction();
    m.run_for(kOneInstruction);
  }
  return m.instructions_executed();
}

std::uint64_t instructions_for_key(VirtualPc& pc, std::uint8_t make, bool extended,
                                   const std::function<void()>& on_instruction) {
  auto& m = pc.machine();
  const std::uint16_t tail = pc.memory().read16(kBiosBufferTail);
  m.key_press(make, extended);
  m.key_release(make, extended);
  // The code that completes the key comes after the prefix's millisecond.
  if (extended) m.run_for(kScanCodeGap * 0.9);
  while (pc.memory().read16(kBiosBufferTail) == tail) m.run_for(kOneInstruction);
  const std::uint64_t start = m.instructions_executed();
  const std::uint64_t end = run_to_next_key_wait(pc, on_instruction);
  m.run_for(kScanCodeGap * 4);  // the remaining codes, and the program settles
  return end - start;
}

}  // namespace qvn::vpc::testing
