#include "vpc/frontend/idle_watch.h"

namespace qvn::vpc::frontend {

void IdleWatch::restart() {
  since_ = machine_.virtual_seconds();
  waits_ = machine_.key_waits();
  serial_bytes_ = machine_.serial_bytes();
}

bool IdleWatch::idle(bool at_prompt) {
  if (machine_.stopped()) return true;
  if (machine_.serial_busy() || machine_.serial_bytes() != serial_bytes_) {
    restart();
    return false;
  }
  if (machine_.virtual_seconds() - since_ < kQuietSeconds) return false;
  if (at_prompt || machine_.key_waits() - waits_ >= kMinKeyWaits) return true;
  // It did not keep asking: it works. Watch a new stretch.
  restart();
  return false;
}

}  // namespace qvn::vpc::frontend
