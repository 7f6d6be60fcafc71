// printf family: every conversion with width, flags and precision;
// truncation by snprintf; the same formats through printf to standard output.
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/runtime/rttest.h"

namespace {

char out[64];

// Some cases below are exactly the ones a compiler warns about.
#pragma clang diagnostic ignored "-Wformat"

void check_conversions() {
  Check c;
  begin_check(c, "sprintf conversions");
  sprintf(out, "%d|%i|%d|%d", 0, 42, -42, INT_MIN);
  EXPECT_TEXT(c, out, "0|42|-42|-2147483648");
  sprintf(out, "%u|%u|%lu|%ld", 0u, 4294967295u, 123456789ul, -123456789l);
  EXPECT_TEXT(c, out, "0|4294967295|123456789|-123456789");
  sprintf(out, "%x|%X|%lx|%x", 255u, 48879u, 0xdeadbeeful, 0u);
  EXPECT_TEXT(c, out, "ff|BEEF|deadbeef|0");
  sprintf(out, "%c%c%c|%s|%%|%s", 'a', 'B', '7', "text", "");
  EXPECT_TEXT(c, out, "aB7|text|%|");
  sprintf(out, "%hd|%hu|%hhd", 70000, 70000u, 300);
  EXPECT_TEXT(c, out, "4464|4464|44");
  end_check(c);

  begin_check(c, "sprintf width and padding");
  sprintf(out, "[%5d][%-5d][%05d][%-05d]", 42, 42, 42, 42);
  EXPECT_TEXT(c, out, "[   42][42   ][00042][42   ]");
  sprintf(out, "[%5d][%05d][%+d][% d][%+05d]", -42, -42, 42, 42, 42);
  EXPECT_TEXT(c, out, "[  -42][-0042][+42][ 42][+0042]");
  sprintf(out, "[%8s][%-8s][%.3s][%8.2s][%*d][%-*d]", "abc", "abc", "abcdef", "abcdef", 4, 7, 4, 7);
  EXPECT_TEXT(c, out, "[     abc][abc     ][abc][      ab][   7][7   ]");
  sprintf(out, "[%04x][%-6X][%08lX][%3c][%-3c]", 0xabu, 0xabu, 0x12abul, 'x', 'y');
  EXPECT_TEXT(c, out, "[00ab][AB    ][000012AB][  x][y  ]");
  sprintf(out, "[%.3d][%6.3d][%.0d][%2d]", 7, -7, 0, 12345);
  EXPECT_TEXT(c, out, "[007][  -007][][12345]");
  end_check(c);

  begin_check(c, "snprintf truncation");
  memset(out, '#', sizeof out);
  EXPECT(c, snprintf(out, 6, "%s", "abcdefgh") == 8);
  EXPECT_TEXT(c, out, "abcde");
  memset(out, '#', sizeof out);
  EXPECT(c, snprintf(out, 4, "%d", -12345) == 6);
  EXPECT_TEXT(c, out, "-12");
  out[0] = '#';
  EXPECT(c, snprintf(out, 0, "%s", "abc") == 3);
  EXPECT(c, out[0] == '#');
  EXPECT(c, snprintf(out, 1, "%s", "abc") == 3);
  EXPECT(c, out[0] == 0);
  EXPECT(c, snprintf(out, sizeof out, "%s=%d", "n", 5) == 3);
  EXPECT_TEXT(c, out, "n=5");
  end_check(c);
}

void check_strings() {
  Check c;
  begin_check(c, "string functions");
  char b[32];
  strcpy(b, "alpha");
  strcat(b, "-beta");
  EXPECT_TEXT(c, b, "alpha-beta");
  EXPECT(c, strlen(b) == 10);
  EXPECT(c, strchr(b, 'a') == b && strrchr(b, 'a') == b + 9 && strchr(b, 'z') == 0);
  EXPECT(c, strchr(b, 0) == b + 10);
  EXPECT(c, strcmp("abc", "abd") < 0 && strcmp("abd", "abc") > 0 && strcmp("abc", "abc") == 0);
  EXPECT(c, strcmp("ab", "abc") < 0 && strcmp("\xe9", "a") > 0);
  EXPECT(c, strncmp("abcX", "abcY", 3) == 0 && strncmp("abcX", "abcY", 4) < 0);
  memset(b, 'x', sizeof b);
  strncpy(b, "hi", 5);
  EXPECT(c, memcmp(b, "hi\0\0\0x", 6) == 0);
  strcpy(b, "0123456789");
  memmove(b + 2, b, 5);
  EXPECT_TEXT(c, b, "0101234789");
  memmove(b, b + 3, 5);
  EXPECT_TEXT(c, b, "1234734789");
  EXPECT(c, memchr(b, '9', 10) == b + 9 && memchr(b, '9', 9) == 0);
  EXPECT(c, memcmp("a\x80", "a\x7f", 2) > 0);
  end_check(c);

  begin_check(c, "number conversion and ctype");
  char* end;
  EXPECT(c, atoi("  -123x") == -123 && atol("99999") == 99999L);
  EXPECT(c, strtol("0x1F", &end, 0) == 31 && *end == 0);
  EXPECT(c, strtol("017", 0, 0) == 15 && strtol("z", &end, 36) == 35);
  EXPECT(c, strtol("abc", &end, 10) == 0 && end[0] == 'a');
  errno = 0;
  EXPECT(c, strtol("99999999999", 0, 10) == LONG_MAX && errno == ERANGE);
  EXPECT(c, strtol("-2147483648", 0, 10) == LONG_MIN);
  EXPECT(c, abs(-5) == 5 && abs(5) == 5);
  EXPECT(c, isspace(' ') && isspace('\t') && !isspace('x') && isdigit('7') && !isdigit('a'));
  EXPECT(c, isalpha('q') && !isalpha('1') && isalnum('1') && isupper('Q') && islower('q'));
  EXPECT(c, isprint(' ') && !isprint('\n') && !isalpha(0xC4) && !isprint(0x80));
  EXPECT(c, toupper('s') == 'S' && toupper('S') == 'S' && tolower('A') == 'a' && toupper('1') == '1');
  end_check(c);

  begin_check(c, "64-bit division");
  // volatile keeps the compiler from folding the divisions away.
  volatile uint64_t big = 0x123456789ABCDEF0ull, small = 1000003;
  volatile int64_t negative = -0x123456789ABCDEF0ll, seven = 7;
  EXPECT(c, big / small == 1311764532170ull && big % small == 193810ull);
  EXPECT(c, negative / seven == -187395495351970045ll && negative % seven == -5);
  EXPECT(c, (uint64_t)big / 1 == big && (uint64_t)small / big == 0);
  end_check(c);
}

}  // namespace

void check_format() {
  check_conversions();
  check_strings();
  // Lines that standard output itself must show as written.
  printf("printf: [%d] [%5u] [%-4d] [%03d] [%lx] [%X] [%c] [%s] [%-6s] [%%]\n", -1, 7u, 3, 9, 0xabcdeful, 0xfeu, 'z',
         "str", "pad");
  puts("puts: a line");
  putchar('p');
  putchar('\n');
}
