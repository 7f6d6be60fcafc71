// read(): text mode drops carriage returns and ends at Ctrl-Z.
#include <string.h>
#include <unistd.h>

#include "runtime/src/internal.h"
#include "runtime/src/io/dos_file.h"

namespace {

const char ctrl_z = 0x1A;

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  if (count > 0xFFF0u) count = 0xFFF0u;
  unsigned mode = qvn_handle_mode(fd);
  if (!(mode & QVN_HANDLE_TEXT)) return qvn_dos_read(fd, buffer, (uint16_t)count);
  if (mode & QVN_HANDLE_EOF) return 0;
  char* out = (char*)buffer;
  // Reads until at least one byte is left after dropping CRs, or the end.
  for (;;) {
    int got = qvn_dos_read(fd, out, (uint16_t)count);
    if (got <= 0) return got;
    size_t kept = 0;
    for (int i = 0; i < got; ++i) {
      char c = out[i];
      if (c == ctrl_z) {
        qvn_set_handle_mode(fd, mode | QVN_HANDLE_EOF);
        // Leave the file positioned at the Ctrl-Z, as a text reader expects.
        qvn_dos_seek(fd, (long)(i - got), 1);
        return (ssize_t)kept;
      }
      if (c != '\r') out[kept++] = c;
    }
    if (kept) return (ssize_t)kept;
  }
}
