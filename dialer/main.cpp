// QVND, the dialer. Without a resident loader it runs one pop-up and ends.
// With the loader resident it announces itself, registers its pop-up entry
// and hotkey, and ends with 0 when the loader took the registration and 255
// when it refused it.
#include <dos.h>
#include <stdio.h>
#include <stdlib.h>

#include "btree/index.h"
#include "dialer/popup.h"
#include "dialer/resident_link.h"
#include "shared/multiplex.h"
#include "textui/cursor.h"
#include "textui/window.h"

enum { EXIT_NOT_REGISTERED = 255, CTRL_C_INT = 0x23 };

// DOS calls INT 23h for Ctrl-C and Ctrl-Break and ends the program unless the
// handler returns; ending in the middle of a pop-up would leave the window
// on the screen and the files open. Returning with IRET tells DOS to go on.
// DOS puts the program's INT 23h vector back from the PSP when it ends.
static void ignore_ctrl_c(InterruptFrame*) {}
DOS_INTERRUPT_HANDLER(ctrl_c_entry, ignore_ctrl_c, 256);

// A damaged or unreadable index ends the program after the index library's
// report. The windows close first, so that the screen under them comes back
// and the report, written through DOS at the user's cursor (visible again),
// stands below what the user had on the screen rather than inside a dead
// frame.
static void clear_for_index_report() {
  while (window_depth() > 1) close_window();
  restore_cursor();
}

int main() {
  // Under the loader every pop-up runs after this program has ended, from
  // the loader's snapshot of its memory, when DOS has freed its environment
  // block: QVNK is asked for now, and getenv keeps the answer, set or not,
  // in the memory the snapshot holds.
  getenv("QVNK");
  if (!loader_present()) {
    setvect(CTRL_C_INT, far_of(ctrl_c_entry));
    index_before_report = clear_for_index_report;
    run_popup();
    return 0;
  }
  printf("Loading Quorvane Resident Dialer, Hotkey is ALT .\n");
  if (register_with_loader(HOTKEY_SHIFT_MASK, HOTKEY_SCAN_CODE) != 0) return EXIT_NOT_REGISTERED;
  return 0;
}
