#include <gtest/gtest.h>

#include <stdexcept>

#include "vpc/testing/guest_programs.h"
#include "vpc/devices/pic.h"

namespace qvn::vpc::test {
namespace {

using namespace vpc::testing;

constexpr std::uint8_t kIcw1Edge = 0x13;   // edge, single, ICW4: what a PC BIOS sends
constexpr std::uint8_t kIcw1Level = 0x1B;  // the same, level-triggered

void initialise(Pic& pic, std::uint8_t base, std::uint8_t icw1 = kIcw1Edge) {
  pic.write_port(Pic::kCommandPort, icw1);
  pic.write_port(Pic::kDataPort, base);
  pic.write_port(Pic::kDataPort, 0x01);  // ICW4: 8086 mode
}

TEST(Pic, InitialisationSetsTheVectorBaseAndClearsTheMask) {
  Pic pic;
  IrqLine irq3 = pic.connect(3);
  initialise(pic, 0x50);
  EXPECT_EQ(pic.read_port(Pic::kDataPort), 0x00);
  irq3.pulse();
  ASSERT_EQ(pic.pending(), 3);
  EXPECT_EQ(pic.acknowledge(), 0x53);
}

TEST(Pic, MaskedRequestsWaitUntilUnmasked) {
  Pic pic;
  IrqLine irq4 = pic.connect(4);
  initialise(pic, 0x08);
  pic.write_port(Pic::kDataPort, 0x10);  // IRQ 4 masked
  irq4.pulse();
  EXPECT_FALSE(pic.pending());
  EXPECT_EQ(pic.request_register(), 0x10) << "the request stays latched";
  pic.write_port(Pic::kDataPort, 0x00);
  EXPECT_EQ(pic.pending(), 4);
}

TEST(Pic, PriorityInServiceAndEndOfInterrupt) {
  Pic pic;
  IrqLine irq0 = pic.connect(0), irq1 = pic.connect(1), irq4 = pic.connect(4);
  initialise(pic, 0x08);
  irq4.pulse();
  irq1.pulse();
  EXPECT_EQ(pic.acknowledge(), 0x09) << "IRQ 1 before IRQ 4";
  EXPECT_FALSE(pic.pending()) << "IRQ 4 waits while IRQ 1 is in service";
  irq0.pulse();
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

// Two chips on IRQ 4 (COM1 and COM3), each holding the line while it wants
// service: the input is high while either is, in both trigger modes.
TEST(Pic, TwoSourcesOnOneLineAndALineHeldOverTheEndOfInterrupt) {
  struct Case {
    const char* mode;
    std::uint8_t icw1;
    bool held_line_asks_again;
  };
  for (const Case& c : {Case{"edge", kIcw1Edge, false}, Case{"level", kIcw1Level, true}}) {
    SCOPED_TRACE(c.mode);
    Pic pic;
    IrqLine com1 = pic.connect(4), com3 = pic.connect(4);
    initialise(pic, 0x08, c.icw1);
    com1.raise();
    com3.raise();
    ASSERT_EQ(pic.acknowledge(), 0x0C);
    com1.lower();
    EXPECT_EQ(pic.input_lines(), 0x10) << "COM3 still holds the line";
    pic.write_port(Pic::kCommandPort, Pic::kEoiNonSpecific);
    EXPECT_EQ(pic.pending().has_value(), c.held_line_asks_again);

    // Both fall, then one rises: a new request in either mode.
    if (pic.pending()) pic.acknowledge(), pic.write_port(Pic::kCommandPort, Pic::kEoiNonSpecific);
    com3.lower();
    EXPECT_EQ(pic.input_lines(), 0x00);
    EXPECT_FALSE(pic.pending());
    com1.raise();
    EXPECT_EQ(pic.pending(), 4);
  }
}

TEST(Pic, ThereIsNoSecondController) {
  Pic pic;
  EXPECT_THROW(pic.connect(8), std::out_of_range);
  EXPECT_THROW(pic.connect(-1), std::out_of_range);
  try {
    pic.connect(12);
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("second 8259"), std::string::npos) << e.what();
  }
  Machine m(ticks_config());
  EXPECT_THROW(m.raise_irq(9), std::out_of_range) << "the machine does not drop it silently";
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
