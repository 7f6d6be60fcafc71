// The C++ half of the start-up: the memory block, the standard handles, the
// command line and the static constructors.
#include <dos.h>
#include <stdint.h>

#include "runtime/src/internal.h"

extern "C" {
int qvn_argc;
char** qvn_argv;
extern char __image_paragraphs[];
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);
}

namespace {

const int max_args = 40;
char tail_copy[128];
char* arg_table[max_args + 1];
char no_name[] = "";

// Gives back the memory above the image so that EXEC and dos_alloc can use it.
void shrink_block() {
  union REGS r;
  struct SREGS s;
  segread(&s);
  r.h.ah = 0x4A;
  r.x.bx = (uint16_t)(uintptr_t)__image_paragraphs;
  int86x(0x21, &r, &r, &s);
}

// The command tail (PSP:80h count, then the text, then CR) split at blanks
// and tabs; there is no quoting, as COMMAND.COM has none.
int split_tail() {
  uint8_t count = peekb(psp_segment(), 0x80);
  if (count > 126) count = 126;
  far_copy(data_segment(), (uint16_t)(uintptr_t)tail_copy, psp_segment(), 0x81, count);
  tail_copy[count] = 0;
  int argc = 1;
  char* p = tail_copy;
  while (*p && argc < max_args) {
    while (*p == ' ' || *p == '\t' || *p == '\r') *p++ = 0;
    if (!*p) break;
    arg_table[argc++] = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r') p++;
  }
  arg_table[argc] = 0;
  return argc;
}

}  // namespace

extern "C" void qvn_crt_init() {
  shrink_block();
  qvn_set_handle_mode(0, QVN_HANDLE_TEXT);
  qvn_set_handle_mode(1, QVN_HANDLE_TEXT);
  qvn_set_handle_mode(2, QVN_HANDLE_TEXT);
  const char* name = qvn_program_path();
  arg_table[0] = name ? (char*)name : no_name;
  qvn_argc = split_tail();
  qvn_argv = arg_table;
  for (void (**f)(void) = __init_array_start; f != __init_array_end; ++f) (*f)();
}
