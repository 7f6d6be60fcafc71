// What the host hands the guest from other threads: keys, modem bytes, mouse
// motion, for whichever device takes them.
//
// A sender posts a delivery, a small function that hands its input to its
// device; the machine runs the deliveries on its own thread, oldest first,
// before it next looks at the devices, so a device never sees two threads.
// Posting wakes a machine that sleeps while its guest waits (real-time mode)
// and cuts the running instruction slice short.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace qvn::vpc {

class HostInbox {
 public:
  using Delivery = std::function<void()>;

  // on_post runs on the posting thread after each post (the machine ends the CPU's slice).
  explicit HostInbox(std::function<void()> on_post = {}) : on_post_(std::move(on_post)) {}

  // Any thread.
  void post(Delivery delivery) {
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(delivery));
      filled_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
    if (on_post_) on_post_();
  }

  // The machine's thread: whether anything waits (cheap enough for every slice).
  bool filled() const { return filled_.load(std::memory_order_acquire); }

  // The machine's thread: runs every waiting delivery, oldest first.
  void deliver() {
    if (!filled()) return;
    std::vector<Delivery> batch;
    {
      const std::lock_guard lock(mutex_);
      batch.swap(waiting_);
      filled_.store(false, std::memory_order_release);
    }
    for (Delivery& d : batch) d();
  }

  // The machine's thread: sleeps until the moment or until something is posted.
  void wait_until(std::chrono::steady_clock::time_point moment) {
    std::unique_lock lock(mutex_);
    cv_.wait_until(lock, moment, [this] { return filled(); });
  }

 private:
  std::function<void()> on_post_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Delivery> waiting_;
  std::atomic<bool> filled_{false};
};

}  // namespace qvn::vpc
