// Everything here lies in the resident part (its file name says so): code,
// the literal, the switch table and the data.
#include "tests/runtime/rtchild_tsr_resident.h"

#include <dos.h>
#include <string.h>

namespace {

uint16_t calls;

void serve(InterruptFrame* f) {
  const char* text = "resident text";
  switch (f->ah) {
    case 1:
      f->ax = (uint16_t)(f->bx + f->cx + calls);
      break;
    case 2:
      far_copy(f->es, f->di, data_segment(), (uint16_t)(uintptr_t)text, (uint16_t)(strlen(text) + 1));
      f->ax = 0;
      break;
    case 3:
      f->ax = 3;
      break;
    case 4:
      f->ax = 4;
      break;
    case 5:
      f->ax = 5;
      break;
    default:
      f->ax = 0xFFFF;
      break;
  }
  ++calls;
}
QVN_RESIDENT_INTERRUPT_HANDLER(serve_entry, serve, 512);

}  // namespace

void tsr_install() { setvect(tsr_vector, far_of(serve_entry)); }
