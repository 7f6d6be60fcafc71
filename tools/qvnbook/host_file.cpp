#include "tools/qvnbook/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/qvnbook/book_error.h"

namespace qvnbook {
namespace {

std::string system_error(int error) { return std::strerror(error); }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string read_whole_file(const std::filesystem::path& path, const std::string& shown) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw BookError("cannot read " + shown + ": " + system_error(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw BookError("cannot read " + shown + ": " + system_error(errno));
  if (S_ISDIR(info.st_mode)) throw BookError("cannot read " + shown + ": it is a folder, not a file");
  if (!S_ISREG(info.st_mode)) throw BookError("cannot read " + shown + ": it is not a regular file");
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BookError("cannot read " + shown + ": " + system_error(errno));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

OutputFile::OutputFile(const std::filesystem::path& path, Mode mode, std::string shown) : shown_(std::move(shown)) {
  int flags = O_WRONLY | O_CLOEXEC;
  if (mode == Mode::truncate) flags |= O_CREAT | O_TRUNC;
  if (mode == Mode::append) flags |= O_APPEND;
  fd_ = ::open(path.c_str(), flags, 0644);
  if (fd_ < 0) fail("open");
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::fail(const char* what) const {
  throw BookError(std::string("cannot ") + what + " " + shown_ + ": " + system_error(errno));
}

void OutputFile::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("write");
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void OutputFile::write_at(std::size_t offset, const void* data, std::size_t size) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail("write");
  write(data, size);
}

void OutputFile::close_durably() {
  if (::fsync(fd_) != 0) fail("write");
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail("write");
}

void sync_file(const std::filesystem::path& path, const std::string& shown) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) throw BookError("cannot write " + shown + ": " + system_error(errno));
}

void sync_folder(const std::filesystem::path& dir) {
  const Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
    throw BookError("cannot make the changes in " + dir.string() + " durable: " + system_error(errno));
  }
}

}  // namespace qvnbook
