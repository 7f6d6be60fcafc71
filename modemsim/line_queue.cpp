#include "modemsim/line_queue.h"

namespace qvn::modemsim {

void LineQueue::start_frames(Time limit, bool inclusive) {
  if (paused_) return;
  while (!pending_.empty()) {
    const Time start = start_of(pending_.front());
    if (inclusive ? start > limit : start >= limit) break;
    line_free_ = start + byte_time_;
    started_.push_back({line_free_, pending_.front().byte});
    pending_.pop_front();
  }
}

void LineQueue::pause(Time at) {
  start_frames(at, false);
  paused_ = true;
}

void LineQueue::resume(Time at) {
  if (!paused_) return;
  paused_ = false;
  if (line_free_ < at) line_free_ = at;
}

std::optional<Output> LineQueue::pop(Time now) {
  // A frame that starts by `now` may arrive after it: start it, keep it.
  start_frames(now, true);
  if (started_.empty() || started_.front().at > now) return std::nullopt;
  const Output out = started_.front();
  started_.pop_front();
  return out;
}

Time LineQueue::next_due() const {
  if (!started_.empty()) return started_.front().at;
  if (paused_ || pending_.empty()) return kNever;
  return start_of(pending_.front()) + byte_time_;
}

}  // namespace qvn::modemsim
