// RTTEST.COM: checks of the DOS runtime, one line per check on standard
// output ("ok <name>" or "FAIL <name>: <first failed condition>").
#ifndef QVN_RTTEST_H
#define QVN_RTTEST_H

struct Check {
  const char* name;
  const char* first_failure;
};

void begin_check(Check& c, const char* name);
void expect_true(Check& c, bool condition, const char* text);
void expect_text(Check& c, const char* got, const char* want, const char* text);
void end_check(Check& c);

#define EXPECT(c, condition) expect_true(c, (condition), #condition)
#define EXPECT_TEXT(c, got, want) expect_text(c, (got), (want), #got)

void check_files();
void check_format();
void check_memory();
void check_environment(int argc, char** argv);
void check_vectors_and_handlers();
void check_timer();
void check_pc_facts();
void check_programs();

#endif
