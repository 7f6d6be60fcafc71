// QVND, the dialer. Without a resident loader it runs one pop-up and ends.
// With the loader resident it announces itself; registering with the loader
// is not built yet, so it ends with the code that tells the loader's start-up
// that the dialer did not register, and the loader does not stay resident.
#include <dos.h>
#include <stdio.h>
#include <stdlib.h>

#include "btree/index.h"
#include "dialer/popup.h"
#include "dialer/resident_link.h"
#include "textui/cursor.h"

enum {
  EXIT_NOT_REGISTERED = 255,
  CTRL_C_INT = 0x23
};

// DOS calls INT 23h for Ctrl-C and Ctrl-Break and ends the program unless the
// handler returns; ending in the middle of a pop-up would leave the window
// on the screen and the files open. Returning with IRET tells DOS to go on.
// DOS puts the program's INT 23h vector back from the PSP when it ends.
static void ignore_ctrl_c(InterruptFrame*) {}
DOS_INTERRUPT_HANDLER(ctrl_c_entry, ignore_ctrl_c, 256);

// A damaged or unreadable index ends the program after the index library's
// report. The report stands over the pop-up window, so the window stays; the
// cursor, hidden for the pop-up, gets its shape back so that it is not left
// invisible at the DOS prompt.
static void end_after_index_error(int status) {
  restore_cursor_shape();
  exit(status);
}

int main() {
  if (!loader_present()) {
    setvect(CTRL_C_INT, far_of(ctrl_c_entry));
    index_fatal_exit = end_after_index_error;
    run_popup();
    return 0;
  }
  printf("Loading Quorvane Resident Dialer, Hotkey is ALT .\n");
  return EXIT_NOT_REGISTERED;
}
