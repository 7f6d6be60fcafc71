// Child programs: EXEC with the child's return code, and a child that stays
// resident, whose service the parent calls before it removes it again.
#include <dos.h>
#include <stdio.h>
#include <string.h>

#include "tests/runtime/rttest.h"

namespace {

const uint8_t tsr_vector = 0x61;

void check_exec() {
  Check c;
  begin_check(c, "EXEC gives the child's return code");
  int code = spawn("RTCHILD.COM", " exit 42");
  EXPECT(c, code == 42);
  EXPECT(c, spawn("RTCHILD.COM", " exit 0") == 0);
  EXPECT(c, spawn("NOSUCH.COM", "") == -1 && dos_error == 2);
  end_check(c);
}

uint16_t call_service(uint8_t function, uint16_t bx, uint16_t cx, char* text) {
  union REGS r;
  struct SREGS s;
  segread(&s);
  r.h.ah = function;
  r.x.bx = bx;
  r.x.cx = cx;
  r.x.di = (uint16_t)(uintptr_t)text;
  int86x(tsr_vector, &r, &r, &s);
  return r.x.ax;
}

void check_tsr() {
  Check c;
  begin_check(c, "resident child answers, then is removed");
  FarPtr old = getvect(tsr_vector);
  int code = spawn("RTCHILD.COM", " tsr");
  EXPECT(c, code == 0x0300);
  FarPtr service = getvect(tsr_vector);
  EXPECT(c, !far_equal(service, old));
  uint16_t psp = service.segment;
  // The resident part is all that stays: fill the memory that the child gave
  // back, so that any use of its dropped part would show.
  uint16_t largest = 0;
  dos_alloc(0xFFFF, &largest);
  uint16_t filler = dos_alloc(largest, 0);
  EXPECT(c, filler > psp);
  if (filler) {
    for (uint16_t seg = filler; seg < filler + (largest < 0x1000 ? largest : 0x1000); seg += 0x100)
      far_fill(seg, 0, 0xCC, 0x1000);
  }
  if (!far_equal(service, old)) {
    char text[32] = {0};
    EXPECT(c, call_service(1, 100, 20, text) == 120);
    EXPECT(c, call_service(1, 100, 20, text) == 121);
    EXPECT(c, call_service(2, 0, 0, text) == 0);
    EXPECT_TEXT(c, text, "resident text");
    EXPECT(c, call_service(4, 0, 0, text) == 4 && call_service(9, 0, 0, text) == 0xFFFF);
  }
  if (filler) dos_free(filler);
  setvect(tsr_vector, old);
  EXPECT(c, far_equal(getvect(tsr_vector), old));
  // The child's environment and its block, as DOS gave them.
  uint16_t environment = peekw(psp, 0x2C);
  EXPECT(c, environment != 0 && dos_free(environment) == 0);
  EXPECT(c, dos_free(psp) == 0);
  end_check(c);
}

}  // namespace

void check_programs() {
  check_exec();
  check_tsr();
}
