// The PC facts the DOS programs share (shared/pc_facts.h) against the PC that
// runs RTTEST: a wrong value in the header, or in the virtual PC, fails here
// on one of the two DOSes.
#include <dos.h>

#include "shared/pc_facts.h"
#include "tests/runtime/rttest.h"

namespace {

bool usual_com_base(uint16_t base) {
  return base == 0 || base == COM1_BASE || base == COM2_BASE || base == COM3_BASE || base == COM4_BASE;
}

}  // namespace

void check_pc_facts() {
  Check c;
  begin_check(c, "PC facts");
  // The BIOS leaves the timer and the keyboard unmasked at the master 8259.
  uint8_t mask = inportb(PIC1_DATA_PORT);
  EXPECT(c, (mask & ((1 << IRQ_TIMER) | (1 << IRQ_KEYBOARD))) == 0);
  EXPECT(c, getvect(PIC1_VECTOR_BASE + IRQ_TIMER).segment == getvect(INT_TIMER).segment);
  EXPECT(c, getvect(INT_TIMER).segment != 0 && getvect(INT_KEYBOARD).segment != 0);

  // The colour text mode the dialer needs, as the BIOS data area records it.
  EXPECT(c, peekb(BDA_SEGMENT, BDA_VIDEO_MODE) == 3);
  EXPECT(c, peekw(BDA_SEGMENT, BDA_SCREEN_COLUMNS) == 80);
  EXPECT(c, peekw(BDA_SEGMENT, BDA_CRTC_PORT) == 0x3D4);
  EXPECT(c, peekb(BDA_SEGMENT, BDA_ACTIVE_PAGE) == 0);

  // The keyboard buffer's head and tail point into its 16 words.
  uint16_t head = peekw(BDA_SEGMENT, BDA_KEYBOARD_HEAD);
  uint16_t tail = peekw(BDA_SEGMENT, BDA_KEYBOARD_TAIL);
  EXPECT(c, head >= BDA_KEYBOARD_BUFFER && head < BDA_KEYBOARD_BUFFER + 32 && head % 2 == 0);
  EXPECT(c, tail >= BDA_KEYBOARD_BUFFER && tail < BDA_KEYBOARD_BUFFER + 32 && tail % 2 == 0);
  // Nothing holds Ctrl or Alt while the test runs.
  EXPECT(c, (peekb(BDA_SEGMENT, BDA_SHIFT_FLAGS) & (SHIFT_CTRL | SHIFT_ALT)) == 0);

  for (int i = 0; i < 4; ++i) EXPECT(c, usual_com_base(peekw(BDA_SEGMENT, (uint16_t)(BDA_COM_BASES + 2 * i))));

  uint32_t ticks = ((uint32_t)peekw(BDA_SEGMENT, BDA_TIMER_TICKS + 2) << 16) | peekw(BDA_SEGMENT, BDA_TIMER_TICKS);
  EXPECT(c, ticks < TIMER_TICKS_PER_DAY);
  end_check(c);
}
