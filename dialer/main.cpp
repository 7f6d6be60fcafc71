// QVND, the dialer. Without a resident loader it runs one pop-up and ends.
// With the loader resident it announces itself; registering with the loader
// is not built yet, so it ends with the code that tells the loader's start-up
// that the dialer did not register, and the loader does not stay resident.
#include <stdio.h>

#include "dialer/popup.h"
#include "dialer/resident_link.h"

enum { EXIT_NOT_REGISTERED = 255 };

int main() {
  if (!loader_present()) {
    run_popup();
    return 0;
  }
  printf("Loading Quorvane Resident Dialer, Hotkey is ALT .\n");
  return EXIT_NOT_REGISTERED;
}
