// The form of one contact: every field of the ContactRecord with the widths
// the record allows, in the order first name part, second name part,
// company, the four numbers (each with its extension, short text, pre-dial
// and post-dial letter), then the notes.
#ifndef QVN_EDITOR_CONTACT_FORM_H
#define QVN_EDITOR_CONTACT_FORM_H

#include "dialer/contact_record.h"

// Shows record in the form and lets the user change it. F10 checks every
// field (a wrong letter or number is refused with a message and the form
// goes on at that field) and, when all are sound, writes them into record
// as the address-book tool lays a contact out; gives true. Esc leaves the
// form and record as they were; gives false.
bool edit_contact(ContactRecord* record, bool is_new);

#endif
