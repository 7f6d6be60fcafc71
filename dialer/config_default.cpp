#include "dialer/config_record.h"

const ConfigRecord config_default = {
    {'1'},
    {"027", "080", "000", "000", "000", "000", "027", "015", "000", "000", "000", "000"},
    "ATE0Q0M1X4V1",
    "ATDT",
    {'N'},
    {'L'},
    {"Emergency", "Family", "Friends", "Doctors"},
    {'N'},
    {},
    {'1'},
    {},
    {},
};
