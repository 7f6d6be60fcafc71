// Command line words, the environment and the DOS version. RTTEST runs as
// "RTTEST alpha  beta" with RTVAR=hello world in its environment.
#include <dos.h>
#include <stdlib.h>
#include <string.h>

#include "tests/runtime/rttest.h"

void check_environment(int argc, char** argv) {
  Check c;
  begin_check(c, "command line");
  EXPECT(c, argc == 3);
  if (argc == 3) {
    EXPECT_TEXT(c, argv[1], "alpha");
    EXPECT_TEXT(c, argv[2], "beta");
  }
  EXPECT(c, argv[argc] == 0);
  // The program's own path, behind the environment (DOS 3 and later).
  const char* name = strrchr(argv[0], '\\');
  EXPECT_TEXT(c, name ? name + 1 : argv[0], "RTTEST.COM");
  end_check(c);

  begin_check(c, "getenv");
  const char* v = getenv("RTVAR");
  EXPECT(c, v != 0);
  if (v) EXPECT_TEXT(c, v, "hello world");
  EXPECT(c, getenv("RTVA") == 0 && getenv("RTVARX") == 0 && getenv("NO_SUCH_VARIABLE") == 0);
  EXPECT(c, getenv("RTVAR") == v);
  // Answers are kept in the program's memory: with the environment block
  // emptied (as when DOS has freed it) they stay the same.
  uint16_t environment = peekw(psp_segment(), 0x2C);
  uint8_t first = peekb(environment, 0);
  pokeb(environment, 0, 0);
  EXPECT(c, getenv("RTVAR") == v && getenv("NO_SUCH_VARIABLE") == 0);
  pokeb(environment, 0, first);
  end_check(c);

  begin_check(c, "DOS version and PSP");
  EXPECT(c, (dos_version() >> 8) >= 3);
  EXPECT(c, psp_segment() == data_segment() && dos_get_psp() == psp_segment());
  EXPECT(c, peekw(psp_segment(), 0) == 0x20CD);
  end_check(c);
}
