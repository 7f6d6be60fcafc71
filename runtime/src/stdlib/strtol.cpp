#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

namespace {

int digit_value(int c) {
  if (isdigit(c)) return c - '0';
  if (isalpha(c)) return toupper(c) - 'A' + 10;
  return 99;
}

}  // namespace

extern "C" long strtol(const char* s, char** end, int base) {
  const char* p = s;
  while (isspace((unsigned char)*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      digit_value((unsigned char)p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = *p == '0' ? 8 : 10;
  }
  if (base < 2 || base > 36) {
    errno = EINVAL;
    if (end) *end = (char*)s;
    return 0;
  }
  // Accumulated as a negative number, which reaches LONG_MIN.
  const long limit = LONG_MIN;
  long value = 0;
  bool any = false, overflow = false;
  for (;; ++p) {
    int d = digit_value((unsigned char)*p);
    if (d >= base) break;
    any = true;
    if (overflow) continue;
    if (value < (limit + d) / base) {
      overflow = true;
      continue;
    }
    value = value * base - d;
  }
  if (end) *end = (char*)(any ? p : s);
  if (!overflow && !negative && value == LONG_MIN) overflow = true;
  if (overflow) {
    errno = ERANGE;
    return negative ? LONG_MIN : LONG_MAX;
  }
  return negative ? value : -value;
}
