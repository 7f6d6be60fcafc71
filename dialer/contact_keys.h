// The index keys a contact gives, the one rule for every program that writes
// QUORV.IDX and QUORV.CDX (the address-book tool on the host, the editor on
// DOS), so that a book either of them changed checks as sound.
//
// A key is upper case with accents dropped (code page 437: é is keyed E,
// Æ AE, ß SS), so that it sorts and jumps under the base letter, and at most
// 99 bytes. Blanks around a text (the blank and the no-break space FFh) do
// not count. The name key is the second name part, a comma and the first
// (one part alone when the other is blank), or the company when both are
// blank; the company key is the company, or the name key when the company is
// blank.
#ifndef QVN_DIALER_CONTACT_KEYS_H
#define QVN_DIALER_CONTACT_KEYS_H

#include "dialer/contact_record.h"

enum { CONTACT_KEY_MAX = 99 };

// key receives the key and its NUL: at least CONTACT_KEY_MAX + 1 bytes.
// Each gives the key's length.
int contact_name_key(const ContactRecord* record, char* key);
int contact_company_key(const ContactRecord* record, char* key);
// The key of a text as a user types it (length bytes, blanks around it
// dropped).
int contact_text_key(const char* text, int length, char* key);

// A letter as a key holds it: its upper-case, unaccented spelling (one or two
// letters), or 0 for a byte that a key keeps as it is apart from a-z.
const char* contact_key_letter(unsigned char c);

#endif
