// The UUCP lock file that serial programs on Linux honour: LCK..NAME in
// /var/lock, where NAME is the device's path below /dev with "/" as "_"
// (LCK..ttyUSB0, LCK..pts_3), holding the owner's process id as ten digits
// right-aligned and a newline. A lock whose process no longer exists is
// stale and is removed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace qvn::vpc::serial {

class UucpLock {
 public:
  enum class Result { kLocked, kHeldByOther, kNoLockDirectory, kFailed };

  // Takes the lock for device; `detail` says why not (the other owner's
  // process id, or the system's error).
  UucpLock(const std::filesystem::path& device, const std::filesystem::path& lock_dir = "/var/lock");
  ~UucpLock();
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  Result result() const { return result_; }
  const std::string& detail() const { return detail_; }
  const std::filesystem::path& path() const { return path_; }

  static std::string lock_name(const std::filesystem::path& device);

 private:
  std::filesystem::path path_;
  Result result_ = Result::kFailed;
  std::string detail_;
};

}  // namespace qvn::vpc::serial
