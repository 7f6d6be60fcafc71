#include "tools/qvnbook/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/qvnbook/book_error.h"

namespace qvnbook {
namespace {

std::string system_error(int error) {
  if (error == ENOSPC || error == EDQUOT) return std::string("disk full (") + std::strerror(error) + ")";
  return std::strerror(error);
}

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

InputFile::InputFile(const std::filesystem::path& path, std::string shown) : shown_(std::move(shown)) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw BookError("cannot read " + shown_ + ": " + system_error(errno));
  struct stat info {};
  const int error = ::fstat(fd_, &info) != 0 ? errno : 0;
  const char* refusal = error                    ? nullptr
                        : S_ISDIR(info.st_mode)  ? "it is a folder, not a file"
                        : !S_ISREG(info.st_mode) ? "it is not a regular file"
                                                 : nullptr;
  if (error || refusal) {
    ::close(fd_);
    fd_ = -1;
    throw BookError("cannot read " + shown_ + ": " + (refusal ? std::string(refusal) : system_error(error)));
  }
  size_ = static_cast<std::size_t>(info.st_size);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::read(char* buffer, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BookError("cannot read " + shown_ + ": " + system_error(errno));
    return static_cast<std::size_t>(n);
  }
}

std::string read_whole_file(const std::filesystem::path& path, const std::string& shown) {
  InputFile file(path, shown);
  std::string bytes;
  bytes.reserve(file.size());
  char buffer[1 << 16];
  while (const std::size_t n = file.read(buffer, sizeof buffer)) bytes.append(buffer, n);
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

void OutputFile::start_writeback() { ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

void OutputFile::close_writing_back() {
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail("write");
}

void copy_file(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& shown) {
  InputFile in(from, shown);
  const Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  const auto fail = [&] { throw BookError("cannot copy " + shown + ": " + system_error(errno)); };
  if (out.get() < 0) fail();
  std::vector<char> buffer(1 << 16);
  while (const std::size_t n = in.read(buffer.data(), buffer.size())) {
    for (std::size_t done = 0; done < n;) {
      const ssize_t wrote = ::write(out.get(), buffer.data() + done, n - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0) fail();
      done += static_cast<std::size_t>(wrote);
    }
  }
  if (::fsync(out.get()) != 0 && errno != EINVAL) fail();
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
