// The runtime's modes of each open handle (text, append, end seen).
#include "runtime/src/internal.h"

namespace {

const int tracked_handles = 32;
unsigned char modes[tracked_handles];

}  // namespace

extern "C" void qvn_set_handle_mode(int fd, unsigned mode) {
  if (fd >= 0 && fd < tracked_handles) modes[fd] = (unsigned char)mode;
}

extern "C" unsigned qvn_handle_mode(int fd) { return fd >= 0 && fd < tracked_handles ? modes[fd] : 0; }
