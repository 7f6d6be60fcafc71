// ContactRecord: one contact of QUORV.DAT, 536 bytes, at the byte position
// that an index entry's data gives. Texts are NUL-terminated inside their
// field and may carry trailing blanks. i is the number's index 0-3.
//
// | Offset      | Width | Field      | Content                                          |
// |-------------|-------|------------|--------------------------------------------------|
// | 0           | 7     | reserved0  | not read by the dialer                           |
// | 7           | 15    | name1      | name, first part, up to 14 characters            |
// | 22          | 34    | name2      | name, second part, up to 33 characters           |
// | 56          | 211   | company    | company name from offset 56; after its NUL unread |
// | 267 + 22 i  | 22    | number[i]  | 21 characters in fixed positions, then a NUL     |
// | 355 + 6 i   | 6     | label[i]   | short text of number i, up to 5 characters       |
// | 379 + 5 i   | 5     | ext[i]     | extension of number i, up to 4 characters        |
// | 399         | 107   | notes      | up to 106 characters                             |
// | 506 + 2 i   | 2     | pre[i]     | pre-dial letter and a NUL (A-H, Z ask, else none) |
// | 514 + 2 i   | 2     | post[i]    | post-dial letter and a NUL (I-P, Z ask, else none)|
// | 522         | 14    | reserved1  | not read by the dialer                           |
//
// A number field is read as four groups of positions (1-based): 1-3, 4-8,
// 9-14 and 15-21; positions not taken are blanks.
#ifndef QVN_DIALER_CONTACT_RECORD_H
#define QVN_DIALER_CONTACT_RECORD_H

enum { CONTACT_RECORD_SIZE = 536, CONTACT_NUMBERS = 4, CONTACT_NUMBER_CHARS = 21 };

struct ContactRecord {
  char reserved0[7];
  char name1[15];
  char name2[34];
  char company[211];
  char number[4][22];
  char label[4][6];
  char ext[4][5];
  char notes[107];
  char pre[4][2];
  char post[4][2];
  char reserved1[14];
};

static_assert(sizeof(ContactRecord) == CONTACT_RECORD_SIZE, "ContactRecord is 536 bytes");
static_assert(__builtin_offsetof(ContactRecord, number) == 267, "number at 267");
static_assert(__builtin_offsetof(ContactRecord, notes) == 399, "notes at 399");
static_assert(__builtin_offsetof(ContactRecord, reserved1) == 522, "reserved1 at 522");

#endif
