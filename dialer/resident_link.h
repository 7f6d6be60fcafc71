// The dialer's side of the link to a resident loader (INT 2Fh, group F2h).
#ifndef QVN_DIALER_RESIDENT_LINK_H
#define QVN_DIALER_RESIDENT_LINK_H

#include <stdint.h>

// True when the loader answers the install check with AL = FFh.
bool loader_present();
// Registers popup_entry and the hotkey with the loader, which takes the
// dialer's snapshot inside this call; every pop-up runs on the stack below
// this call's frame. 0 when accepted; -1 when refused, or at once under a
// DOS older than 3.
int register_with_loader(uint8_t shift_mask, uint8_t scan_code);
// Asks a resident loader to unload the dialer when the pop-up has ended;
// nothing when no loader is resident.
void request_unload();

#endif
