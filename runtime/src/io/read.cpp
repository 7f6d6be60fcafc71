// read(): text mode drops carriage returns and ends at Ctrl-Z.
#include <string.h>
#include <unistd.h>

#include "runtime/src/internal.h"
#include "runtime/src/io/dos_file.h"

namespace {

const char ctrl_z = 0x1A;

}  // namespace

// In text mode the dropped CRs are made up by reading on, so that a file
// gives count bytes while it has them; a DOS read that gives less than it
// was asked for (the end of a file, one line from the console) ends the call.
extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  if (count > 0xFFF0u) count = 0xFFF0u;
  unsigned mode = qvn_handle_mode(fd);
  if (!(mode & QVN_HANDLE_TEXT)) return qvn_dos_read(fd, buffer, (uint16_t)count);
  if (mode & QVN_HANDLE_EOF) return 0;
  char* out = (char*)buffer;
  size_t total = 0;
  while (total < count) {
    size_t asked = count - total;
    int got = qvn_dos_read(fd, out + total, (uint16_t)asked);
    if (got < 0) return total ? (ssize_t)total : -1;
    if (got == 0) break;
    const char* chunk = out + total;
    for (int i = 0; i < got; ++i) {
      char c = chunk[i];
      if (c == ctrl_z) {
        qvn_set_handle_mode(fd, mode | QVN_HANDLE_EOF);
        // Leave the file positioned at the Ctrl-Z, as a text reader expects.
        qvn_dos_seek(fd, (long)(i - got), 1);
        return (ssize_t)total;
      }
      if (c != '\r') out[total++] = c;
    }
    if ((size_t)got < asked) break;
  }
  return (ssize_t)total;
}
