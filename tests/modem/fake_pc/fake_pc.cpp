#include "tests/modem/fake_pc/fake_pc.h"

#include <dos.h>

#include <array>

#include "textui/keys.h"
#include "textui/pc.h"

namespace qvn::test {
namespace {

constexpr std::uint16_t kBase = 0x3F8;
constexpr std::uint16_t kHandlerSegment = 0xF000;

std::array<FarPtr, 256> vectors{};
std::vector<void (*)()> entries;

void (*entry_of(FarPtr p))() {
  if (p.segment != kHandlerSegment || p.offset == 0 || p.offset > entries.size()) return nullptr;
  return entries[p.offset - 1];
}

}  // namespace

FakePc& fake_pc() {
  static FakePc pc;
  return pc;
}

void FakePc::receive(std::uint8_t byte) {
  receive_buffer = byte;
  interrupt(0x0C);
}

void FakePc::interrupt(std::uint8_t n) {
  if (auto entry = entry_of(vectors[n])) entry();
}

void FakePc::reset() {
  *this = FakePc{};
  for (std::size_t i = 0; i < vectors.size(); ++i) vectors[i] = far_ptr(0x0070, static_cast<std::uint16_t>(i));
}

}  // namespace qvn::test

using qvn::test::fake_pc;

uint8_t inportb(uint16_t port) {
  auto& pc = fake_pc();
  uint8_t value = 0xFF;
  if (port == 0x3F8)
    value = pc.receive_buffer;
  else if (port == 0x3FD) {
    ++pc.line_status_reads;
    if (pc.on_poll) pc.on_poll();
    value = pc.transmitter_empty ? 0x60 : 0x00;
  } else if (port == 0x3FC)
    value = pc.modem_control;
  else if (port == 0x21)
    value = pc.pic_mask;
  else if (port >= 0x3F8 && port <= 0x3FE)
    value = 0;
  // Line status polls are counted, not recorded: a wait reads it thousands of times.
  if (port != 0x3FD) pc.accesses.push_back({'r', port, value});
  return value;
}

void outportb(uint16_t port, uint8_t value) {
  auto& pc = fake_pc();
  pc.accesses.push_back({'w', port, value});
  if (port == 0x3F8)
    pc.transmitted += static_cast<char>(value);
  else if (port == 0x3FC)
    pc.modem_control = value;
  else if (port == 0x21)
    pc.pic_mask = value;
}

FarPtr getvect(uint8_t n) { return qvn::test::vectors[n]; }
void setvect(uint8_t n, FarPtr handler) { qvn::test::vectors[n] = handler; }

FarPtr far_of(void (*function)()) {
  auto& e = qvn::test::entries;
  for (std::size_t i = 0; i < e.size(); ++i)
    if (e[i] == function) return far_ptr(qvn::test::kHandlerSegment, static_cast<uint16_t>(i + 1));
  e.push_back(function);
  return far_ptr(qvn::test::kHandlerSegment, static_cast<uint16_t>(e.size()));
}

void call_interrupt(FarPtr) {}
int int86(int n, const union REGS* in, union REGS* out) {
  auto& pc = fake_pc();
  *out = *in;
  if (n == 0x21 && in->h.ah == 0x2A) {
    out->x.cx = static_cast<uint16_t>(pc.year);
    out->h.dh = static_cast<uint8_t>(pc.month);
    out->h.dl = static_cast<uint8_t>(pc.day);
  } else if (n == 0x21 && in->h.ah == 0x2C) {
    out->h.ch = static_cast<uint8_t>(pc.hour);
    out->h.cl = static_cast<uint8_t>(pc.minute);
    out->h.dh = 0;
    out->h.dl = 0;
  }
  return out->x.ax;
}

bool bios_key_waiting() { return fake_pc().key_waiting; }
int get_key() {
  fake_pc().key_waiting = false;
  return 'x';
}
