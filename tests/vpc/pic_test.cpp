#include <gtest/gtest.h>

#include "tests/vpc/guest_programs.h"
#include "vpc/devices/pic.h"

namespace qvn::vpc::test {
namespace {

// The initialisation a PC BIOS sends: ICW1 (edge, single, ICW4), ICW2 base, ICW4 8086 mode.
Pic initialised(std::uint8_t base) {
  Pic pic;
  pic.write_port(Pic::kCommandPort, 0x13);
  pic.write_port(Pic::kDataPort, base);
  pic.write_port(Pic::kDataPort, 0x01);
  return pic;
}

TEST(Pic, InitialisationSetsTheVectorBaseAndClearsTheMask) {
  Pic pic = initialised(0x50);
  EXPECT_EQ(pic.read_port(Pic::kDataPort), 0x00);
  pic.raise(3);
  ASSERT_EQ(pic.pending(), 3);
  EXPECT_EQ(pic.acknowledge(), 0x53);
}

TEST(Pic, MaskedRequestsWaitUntilUnmasked) {
  Pic pic = initialised(0x08);
  pic.write_port(Pic::kDataPort, 0x10);  // IRQ 4 masked
  pic.raise(4);
  EXPECT_FALSE(pic.pending());
  EXPECT_EQ(pic.request_register(), 0x10) << "the request stays latched";
  pic.write_port(Pic::kDataPort, 0x00);
  EXPECT_EQ(pic.pending(), 4);
}

TEST(Pic, PriorityInServiceAndEndOfInterrupt) {
  Pic pic = initialised(0x08);
  pic.raise(4);
  pic.raise(1);
  EXPECT_EQ(pic.acknowledge(), 0x09) << "IRQ 1 before IRQ 4";
  EXPECT_FALSE(pic.pending()) << "IRQ 4 waits while IRQ 1 is in service";
  pic.raise(0);
  EXPECT_EQ(pic.pending(), 0) << "a higher priority nests";
  EXPECT_EQ(pic.acknowledge(), 0x08);
  EXPECT_EQ(pic.in_service_register(), 0x03);

  pic.write_port(Pic::kCommandPort, Pic::kEoiNonSpecific);
  EXPECT_EQ(pic.in_service_register(), 0x02) << "non-specific EOI ends the highest in service";
  EXPECT_FALSE(pic.pending());
  pic.write_port(Pic::kCommandPort, Pic::kEoiSpecific | 1);
  EXPECT_EQ(pic.in_service_register(), 0x00);
  EXPECT_EQ(pic.pending(), 4);

  pic.write_port(Pic::kCommandPort, Pic::kOcw3 | Pic::kOcw3ReadRegister);
  EXPECT_EQ(pic.read_port(Pic::kCommandPort), 0x10) << "OCW3 selects the IRR";
  pic.acknowledge();
  pic.write_port(Pic::kCommandPort, Pic::kOcw3 | Pic::kOcw3ReadRegister | Pic::kOcw3ReadIsr);
  EXPECT_EQ(pic.read_port(Pic::kCommandPort), 0x10) << "OCW3 selects the ISR";
}

TEST(Pic, UnclaimedIrqIsAcknowledgedAndMaskedByTheBios) {
  Machine m(ticks_config());
  m.memory().write16(at(0x0704), 0x01DC);  // the program enables IRQ 0, 1 and 5
  m.run_for(0.2);
  ASSERT_EQ(m.memory().read8(at(0x0708)), 0xDC);
  m.raise_irq(5);
  m.run_for(0.2);
  EXPECT_EQ(m.memory().read8(at(0x0708)), 0xFC) << "the BIOS masked the line nobody serves";
  EXPECT_EQ(m.memory().read8(at(0x070A)), 0x01) << "only the timer is in service during its tick";
}

}  // namespace
}  // namespace qvn::vpc::test
