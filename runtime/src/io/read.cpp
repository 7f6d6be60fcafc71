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
    // The chunk lies where its bytes go, less the CRs dropped before it:
    // memchr finds the Ctrl-Z and each CR, and the runs between CRs move
    // down as a whole.
    char* chunk = out + total;
    const char* stop = (const char*)memchr(chunk, ctrl_z, (size_t)got);
    int kept = stop ? (int)(stop - chunk) : got;
    const char* from = chunk;
    const char* end = chunk + kept;
    char* to = chunk;
    while (from < end) {
      const char* cr = (const char*)memchr(from, '\r', (size_t)(end - from));
      size_t run = (size_t)((cr ? cr : end) - from);
      if (to != from) memmove(to, from, run);
      to += run;
      from += run + (cr ? 1 : 0);
    }
    total += (size_t)(to - chunk);
    if (stop) {
      qvn_set_handle_mode(fd, mode | QVN_HANDLE_EOF);
      // Leave the file positioned at the Ctrl-Z, as a text reader expects.
      qvn_dos_seek(fd, (long)(kept - got), 1);
      return (ssize_t)total;
    }
    if ((size_t)got < asked) break;
  }
  return (ssize_t)total;
}
