// The form of the book's settings (QUORV.CFG): the serial port, the modem's
// init string, the dial prefix, the browse order letter, the call log
// letter, and the eight pre-dial (A-H) and eight post-dial (I-P) strings.
#ifndef QVN_EDITOR_CONFIG_FORM_H
#define QVN_EDITOR_CONFIG_FORM_H

#include "dialer/config_record.h"

// As edit_contact: F10 checks and writes the fields into config (every
// other byte of the record stays), Esc leaves it as it was.
bool edit_config(ConfigRecord* config);

#endif
