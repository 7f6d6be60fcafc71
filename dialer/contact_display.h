// The contact screen of the pop-up window: the labels, and one contact read
// from QUORV.DAT at the position an index entry gives.
#ifndef QVN_DIALER_CONTACT_DISPLAY_H
#define QVN_DIALER_CONTACT_DISPLAY_H

#include "btree/index.h"
#include "dialer/contact_record.h"
#include "textui/window.h"

enum { PHONE_DISPLAY_WIDTH = 25 };

// The contact read last; the dial flow and the call log take it from here.
extern ContactRecord contact_buffer;
// The display form of the four numbers of contact_buffer (see format_phone).
extern char phone_display[CONTACT_NUMBERS][PHONE_DISPLAY_WIDTH + 1];
extern const ScreenLabel contact_labels[];

// Reads the contact that entry's data points at into contact_buffer and draws
// it; when the record file cannot be positioned the screen stays as it was.
void show_contact(const IndexEntry* entry);
// Makes phone_display from contact_buffer; a blank number, which is drawn as
// blank cells, keeps the display it had.
void format_phone();
// True when text holds only white space up to its NUL (or nothing).
bool is_blank(const char* text);

#endif
