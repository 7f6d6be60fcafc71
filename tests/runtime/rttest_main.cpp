#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/runtime/rttest.h"

namespace {

int failures;
int constructed;

struct MarksConstruction {
  MarksConstruction() { constructed = 1234; }
};
MarksConstruction marks_construction;

void print_summary() {
  if (failures)
    printf("end: %d checks failed\n", failures);
  else
    printf("end: all checks passed\n");
}

}  // namespace

void begin_check(Check& c, const char* name) {
  c.name = name;
  c.first_failure = 0;
}

void expect_true(Check& c, bool condition, const char* text) {
  if (!condition && !c.first_failure) c.first_failure = text;
}

void expect_text(Check& c, const char* got, const char* want, const char* text) {
  if (strcmp(got, want) == 0 || c.first_failure) return;
  static char detail[200];
  snprintf(detail, sizeof detail, "%s gave [%s], not [%s]", text, got, want);
  c.first_failure = detail;
}

void end_check(Check& c) {
  if (c.first_failure) {
    ++failures;
    printf("FAIL %s: %s\n", c.name, c.first_failure);
  } else {
    printf("ok %s\n", c.name);
  }
}

int main(int argc, char** argv) {
  // The summary comes from an exit handler, so that a missing last line
  // shows that exit did not run them.
  atexit(print_summary);
  printf("rttest: DOS runtime checks\n");
  Check c;
  begin_check(c, "static constructors");
  EXPECT(c, constructed == 1234);
  end_check(c);
  check_environment(argc, argv);
  check_format();
  check_memory();
  check_files();
  check_vectors_and_handlers();
  check_timer();
  check_pc_facts();
  check_programs();
  exit(failures ? 1 : 0);
}
