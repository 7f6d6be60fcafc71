#include "dialer/contact_keys.h"

#include <string.h>

// Code page 437 has the no-break space at FFh; around a text it is a blank.
static bool is_blank(char c) { return c == ' ' || (unsigned char)c == 0xFF; }

const char* contact_key_letter(unsigned char c) {
  switch (c) {
    case 0x80:
    case 0x87:
      return "C";
    case 0x81:
    case 0x96:
    case 0x97:
    case 0x9A:
    case 0xA3:
      return "U";
    case 0x82:
    case 0x88:
    case 0x89:
    case 0x8A:
    case 0x90:
      return "E";
    case 0x83:
    case 0x84:
    case 0x85:
    case 0x86:
    case 0x8E:
    case 0x8F:
    case 0xA0:
      return "A";
    case 0x8B:
    case 0x8C:
    case 0x8D:
    case 0xA1:
      return "I";
    case 0x91:
    case 0x92:
      return "AE";
    case 0x93:
    case 0x94:
    case 0x95:
    case 0x99:
    case 0xA2:
      return "O";
    case 0x98:
      return "Y";
    case 0xA4:
    case 0xA5:
      return "N";
    case 0xE1:
      return "SS";
  }
  return 0;
}

// A text of a field: up to its NUL or the field's end, blanks around it cut.
struct Span {
  const char* text;
  int length;
};

static Span trimmed(const char* text, int length) {
  const void* nul = memchr(text, '\0', (size_t)length);
  if (nul) length = (int)((const char*)nul - text);
  while (length > 0 && is_blank(*text)) {
    ++text;
    --length;
  }
  while (length > 0 && is_blank(text[length - 1])) --length;
  Span s = {text, length};
  return s;
}

// Appends the folded text to key (n bytes so far); the key stops at 99.
static int append_folded(char* key, int n, Span s) {
  for (int i = 0; i < s.length; ++i) {
    unsigned char c = (unsigned char)s.text[i];
    const char* folded = contact_key_letter(c);
    if (folded) {
      for (; *folded; ++folded)
        if (n < CONTACT_KEY_MAX) key[n++] = *folded;
    } else if (n < CONTACT_KEY_MAX) {
      key[n++] = (char)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  key[n] = '\0';
  return n;
}

int contact_text_key(const char* text, int length, char* key) { return append_folded(key, 0, trimmed(text, length)); }

int contact_name_key(const ContactRecord* record, char* key) {
  Span first = trimmed(record->name1, sizeof record->name1);
  Span second = trimmed(record->name2, sizeof record->name2);
  if (first.length == 0 && second.length == 0)
    return append_folded(key, 0, trimmed(record->company, sizeof record->company));
  if (first.length == 0) return append_folded(key, 0, second);
  if (second.length == 0) return append_folded(key, 0, first);
  int n = append_folded(key, 0, second);
  static const Span comma = {",", 1};
  n = append_folded(key, n, comma);
  return append_folded(key, n, first);
}

int contact_company_key(const ContactRecord* record, char* key) {
  Span company = trimmed(record->company, sizeof record->company);
  if (company.length == 0) return contact_name_key(record, key);
  return append_folded(key, 0, company);
}
