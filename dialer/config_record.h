// ConfigRecord: QUORV.CFG, exactly one record of 679 bytes, no header. Texts
// end with a NUL inside their field; bytes after the NUL are not looked at.
//
// | Offset | Width | Field        | Content                                   | Default          |
// |--------|-------|--------------|-------------------------------------------|------------------|
// | 0      | 2     | port         | serial port number, decimal digits        | "1"              |
// | 2      | 48    | codes[12]    | twelve texts of 4 bytes, three digits     | "027" "080" "000" "000" "000" "000"
// "027" "015" "000" "000" "000" "000" | | 50     | 25    | init         | modem init string, up to 24 characters    |
// "ATE0Q0M1X4V1"   | | 75     | 5     | prefix       | dial prefix, up to 4 characters           | "ATDT"           |
// | 80     | 2     | order        | 'C' company order, anything else name order | "N"            |
// | 82     | 2     | letter       | a letter, not read                        | "L"              |
// | 84     | 160   | groups[10]   | ten texts of 16 bytes, not read           | "Emergency" "Family" "Friends"
// "Doctors", six empty | | 244    | 2     | log          | 'N' no call log, anything else logged     | "N" | | 246    |
// 31    | unused       | not read                                  | zero bytes       | | 277    | 2     | digit | a
// digit, not read                         | "1"              | | 279    | 200   | predial[8]   | pre-dial strings for
// A-H, 25 bytes each   | empty            | | 479    | 200   | postdial[8]  | post-dial strings for I-P, 25 bytes each
// | empty            |
//
// Every byte the table gives no default for is zero.
#ifndef QVN_DIALER_CONFIG_RECORD_H
#define QVN_DIALER_CONFIG_RECORD_H

enum { CONFIG_RECORD_SIZE = 679, CONFIG_DIAL_STRINGS = 8, CONFIG_DIAL_STRING_MAX = 24 };

struct ConfigRecord {
  char port[2];
  char codes[12][4];
  char init[25];
  char prefix[5];
  char order[2];
  char letter[2];
  char groups[10][16];
  char log[2];
  char unused[31];
  char digit[2];
  char predial[8][25];
  char postdial[8][25];
};

static_assert(sizeof(ConfigRecord) == CONFIG_RECORD_SIZE, "ConfigRecord is 679 bytes");
static_assert(__builtin_offsetof(ConfigRecord, order) == 80, "order at 80");
static_assert(__builtin_offsetof(ConfigRecord, log) == 244, "log at 244");
static_assert(__builtin_offsetof(ConfigRecord, predial) == 279, "predial at 279");

// The built-in default record.
extern const ConfigRecord config_default;

#endif
