#include "dialer/resident_link.h"

#include <dos.h>

#include "btree/index.h"
#include "dialer/popup.h"
#include "shared/multiplex.h"

extern "C" {
void popup_entry(void);
int popup_catch(void (*run)(void));
[[noreturn]] void popup_throw(void);
// Where popup_entry switches to: the stack as it was in register_with_loader.
extern uint32_t popup_stack_sp;
extern uint16_t popup_stack_ss;
}

static struct RegistrationRecord record;
static struct FarPtr dialer_dta;

static uint16_t multiplex_call(uint16_t function) {
  union REGS r = {};
  r.x.ax = function;
  int86(MULTIPLEX_INTERRUPT, &r, &r);
  return r.x.ax;
}

bool loader_present() { return (multiplex_call(MPX_INSTALL_CHECK) & 0xFF) == MPX_INSTALLED; }

void request_unload() {
  if (loader_present()) multiplex_call(MPX_UNLOAD_REQUEST);
}

// A fatal index report inside a pop-up: DOS's terminate call would return
// into the loader's start-up code, which is long gone, so the pop-up ends
// here instead, and popup_body closes its window and files.
static void end_popup_after_index_error(int) { popup_throw(); }

int register_with_loader(uint8_t shift_mask, uint8_t scan_code) {
  if ((dos_version() >> 8) < 3) return -1;
  dialer_dta = dos_get_dta();
  uint16_t sp;
  __asm__ volatile("movw %%sp, %0" : "=r"(sp));
  struct SREGS s;
  segread(&s);
  popup_stack_sp = sp;
  popup_stack_ss = s.ss;
  index_fatal_exit = end_popup_after_index_error;
  index_before_report = keep_screen_for_report;
  struct FarPtr entry = far_of(popup_entry);
  record.psp_segment = psp_segment();
  record.entry_offset = entry.offset;
  record.entry_segment = entry.segment;
  record.shift_mask = shift_mask;
  record.scan_code = scan_code;
  union REGS r = {};
  r.x.ax = MPX_REGISTER;
  r.x.bx = (uint16_t)(uintptr_t)&record;
  int86x(MULTIPLEX_INTERRUPT, &r, &r, &s);
  return r.x.ax == MPX_REFUSED ? -1 : 0;
}

// The pop-up proper, on the dialer's stack: its own DTA and PSP while it
// works, the caller's afterwards.
extern "C" void popup_body() {
  struct FarPtr caller_dta = dos_get_dta();
  dos_set_dta(dialer_dta);
  uint16_t caller_psp = dos_get_psp();
  dos_set_psp(record.psp_segment);
  if (popup_catch(run_popup)) abandon_popup();
  dos_set_dta(caller_dta);
  dos_set_psp(caller_psp);
}
