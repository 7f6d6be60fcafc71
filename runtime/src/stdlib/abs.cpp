#include <stdlib.h>

extern "C" int abs(int n) { return n < 0 ? -n : n; }

extern "C" long labs(long n) { return n < 0 ? -n : n; }
