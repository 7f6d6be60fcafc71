#include <stdlib.h>

extern "C" long atol(const char* s) { return strtol(s, 0, 10); }

extern "C" int atoi(const char* s) { return (int)strtol(s, 0, 10); }
