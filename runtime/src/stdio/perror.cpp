#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "runtime/src/internal.h"

extern "C" void perror(const char* prefix) {
  // strerror may format into its own buffer; take the text first.
  const char* text = strerror(errno);
  if (prefix && *prefix) {
    qvn_write_all(2, prefix, strlen(prefix));
    qvn_write_all(2, ": ", 2);
  }
  qvn_write_all(2, text, strlen(text));
  qvn_write_all(2, "\n", 1);
}
