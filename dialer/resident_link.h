// The dialer's side of the link to a resident loader (INT 2Fh, group F2h).
#ifndef QVN_DIALER_RESIDENT_LINK_H
#define QVN_DIALER_RESIDENT_LINK_H

// True when the loader answers the install check with AL = FFh.
bool loader_present();
// Asks a resident loader to unload the dialer when the pop-up has ended;
// nothing when no loader is resident.
void request_unload();

#endif
