#include "vpc/serial/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace qvn::vpc::serial {

std::string UucpLock::lock_name(const std::filesystem::path& device) {
  std::string name = device.lexically_normal().string();
  if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
  for (char& c : name)
    if (c == '/') c = '_';
  return "LCK.." + name;
}

UucpLock::UucpLock(const std::filesystem::path& device, const std::filesystem::path& lock_dir)
    : path_(lock_dir / lock_name(device)) {
  std::error_code ec;
  if (!std::filesystem::is_directory(lock_dir, ec)) {
    result_ = Result::kNoLockDirectory;
    detail_ = lock_dir.string() + " does not exist";
    return;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const ssize_t n = ::write(fd, text, std::strlen(text));
      ::close(fd);
      if (n != static_cast<ssize_t>(std::strlen(text))) {
        ::unlink(path_.c_str());
        result_ = Result::kFailed;
        detail_ = "cannot write " + path_.string();
        return;
      }
      result_ = Result::kLocked;
      return;
    }
    if (errno != EEXIST) {
      result_ = errno == EACCES || errno == EROFS || errno == EPERM ? Result::kNoLockDirectory : Result::kFailed;
      detail_ = "cannot create " + path_.string() + ": " + std::strerror(errno);
      return;
    }
    // Someone's lock: ten digits (HDB) or a binary int (old UUCP); either way a process id.
    std::ifstream in(path_, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    long pid = std::strtol(content.c_str(), nullptr, 10);
    if (pid <= 0 && content.size() == sizeof(int)) {
      int binary = 0;
      std::memcpy(&binary, content.data(), sizeof binary);
      pid = binary;
    }
    const bool alive = pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
    if (alive) {
      result_ = Result::kHeldByOther;
      detail_ = "locked by process " + std::to_string(pid) + " (" + path_.string() + ")";
      return;
    }
    // Stale: its process is gone.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
      result_ = Result::kFailed;
      detail_ = "cannot remove the stale lock " + path_.string() + ": " + std::strerror(errno);
      return;
    }
  }
  result_ = Result::kFailed;
  detail_ = "cannot take " + path_.string();
}

UucpLock::~UucpLock() {
  if (result_ == Result::kLocked) ::unlink(path_.c_str());
}

}  // namespace qvn::vpc::serial
