#include "vpc/dos/file_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "vpc/dos/psp.h"

namespace qvn::vpc::dos {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kConsoleEntry = 0;
constexpr std::uint8_t kAuxEntry = 1;
constexpr std::uint8_t kPrnEntry = 2;

// Opens a host file only when it is a regular file: never through a link, and
// without blocking (a FIFO's open would wait for a writer), so that nothing
// but a file DOS lists is ever read or written.
int open_regular(const fs::path& host, int flags) {
  const int fd = ::open(host.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // Regular files never block; the flag goes so that nothing depends on it.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

FileTable::FileTable(GuestMemory& memory, FileSystem& files, Devices& devices)
    : memory_(memory), files_(files), devices_(devices), table_(kEntries) {
  table_[kConsoleEntry] = OpenFile{&devices.console(), -1, {}, access::kReadWrite, 0, 1};
  table_[kAuxEntry] = OpenFile{&devices.aux(), -1, {}, access::kReadWrite, 0, 1};
  table_[kPrnEntry] = OpenFile{&devices.printer(), -1, {}, access::kWrite, 0, 1};
}

FileTable::~FileTable() {
  for (auto& e : table_)
    if (e && e->fd >= 0) ::close(e->fd);
}

std::uint32_t FileTable::jft_address(std::uint16_t psp) const {
  const FarPointer jft = read_far(memory_, linear(psp, psp::kJftPointer));
  return linear(jft.segment, jft.offset);
}

std::uint16_t FileTable::jft_size(std::uint16_t psp) const {
  return std::min<std::uint16_t>(memory_.read16(linear(psp, psp::kJftSize)), 255);
}

void FileTable::setup_first(std::uint16_t psp) {
  const std::uint32_t base = linear(psp, 0);
  memory_.write16(base + psp::kJftSize, psp::kJftDefaultSize);
  write_far(memory_, base + psp::kJftPointer, {psp, psp::kJft});
  memory_.fill(base + psp::kJft, psp::kJftDefaultSize, kUnused);
  const std::uint8_t first[5] = {kConsoleEntry, kConsoleEntry, kConsoleEntry, kAuxEntry, kPrnEntry};
  for (std::uint32_t i = 0; i < 5; ++i) {
    memory_.write8(base + psp::kJft + i, first[i]);
    ++table_[first[i]]->refs;
  }
}

void FileTable::inherit(std::uint16_t parent, std::uint16_t child) {
  const std::uint32_t base = linear(child, 0);
  memory_.write16(base + psp::kJftSize, psp::kJftDefaultSize);
  write_far(memory_, base + psp::kJftPointer, {child, psp::kJft});
  memory_.fill(base + psp::kJft, psp::kJftDefaultSize, kUnused);
  const std::uint32_t from = jft_address(parent);
  const std::uint16_t n = std::min(jft_size(parent), psp::kJftDefaultSize);
  for (std::uint16_t h = 0; h < n; ++h) {
    const std::uint8_t idx = memory_.read8(from + h);
    if (idx >= kEntries || !table_[idx]) continue;
    if (table_[idx]->mode & access::kNoInherit) continue;
    memory_.write8(base + psp::kJft + h, idx);
    ++table_[idx]->refs;
  }
}

void FileTable::close_all(std::uint16_t psp) {
  const std::uint16_t n = jft_size(psp);
  for (std::uint16_t h = 0; h < n; ++h) close(psp, h);
}

void FileTable::release(std::uint8_t index) {
  auto& e = table_[index];
  if (!e) return;
  if (--e->refs > 0) return;
  if (index <= kPrnEntry) {
    e->refs = 0;  // the devices stay
    return;
  }
  if (e->fd >= 0) ::close(e->fd);
  e.reset();
}

Result<std::uint8_t> FileTable::add(OpenFile f) {
  for (std::size_t i = 0; i < table_.size(); ++i) {
    if (!table_[i]) {
      f.refs = 1;
      table_[i] = std::move(f);
      return static_cast<std::uint8_t>(i);
    }
  }
  if (f.fd >= 0) ::close(f.fd);
  return DosError::kTooManyOpenFiles;
}

Result<std::uint16_t> FileTable::free_handle(std::uint16_t psp) const {
  const std::uint32_t jft = jft_address(psp);
  const std::uint16_t n = jft_size(psp);
  for (std::uint16_t h = 0; h < n; ++h)
    if (memory_.read8(jft + h) == kUnused) return h;
  return DosError::kTooManyOpenFiles;
}

Result<std::uint16_t> FileTable::bind(std::uint16_t psp, OpenFile f) {
  auto h = free_handle(psp);
  if (!h.ok()) {
    if (f.fd >= 0) ::close(f.fd);
    return h.error;
  }
  auto idx = add(std::move(f));
  if (!idx.ok()) return idx.error;
  memory_.write8(jft_address(psp) + h.value, idx.value);
  return h.value;
}

OpenFile* FileTable::entry(std::uint16_t psp, std::uint16_t handle) {
  if (handle >= jft_size(psp)) return nullptr;
  const std::uint8_t idx = memory_.read8(jft_address(psp) + handle);
  if (idx >= kEntries || !table_[idx]) return nullptr;
  return &*table_[idx];
}

Result<std::uint16_t> FileTable::create(std::uint16_t psp, const std::string& path, std::uint8_t attributes,
                                        bool must_be_new) {
  if (CharDevice* dev = devices_.find(path)) return bind(psp, OpenFile{dev, -1, {}, access::kReadWrite, 0, 0});
  if (attributes & (attr::kVolume | attr::kDirectory)) return DosError::kAccessDenied;
  auto r = files_.resolve(path);
  if (!r.ok()) return r.error == DosError::kFileNotFound ? DosError::kPathNotFound : r.error;
  if (r.value.name.empty()) return DosError::kPathNotFound;
  if (!faults_.unopenable.empty() && r.value.name == faults_.unopenable) return DosError::kAccessDenied;
  fs::path host;
  if (r.value.existing) {
    if (must_be_new) return DosError::kFileExists;
    if (r.value.is_directory) return DosError::kAccessDenied;
    if (files_.attributes_of(*r.value.existing) & attr::kReadOnly) return DosError::kAccessDenied;
    host = *r.value.existing;
  } else {
    host = r.value.host_dir / r.value.name;
    // A host entry of that name that DOS does not list (a link, a FIFO, a
    // device node, a name in another case that lost to a twin) stays as it is.
    struct stat st {};
    if (::lstat(host.c_str(), &st) == 0) return DosError::kAccessDenied;
  }
  const int fd = open_regular(host, O_RDWR | O_CREAT | (r.value.existing ? 0 : O_EXCL));
  if (fd < 0) return DosError::kAccessDenied;
  if (::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return DosError::kAccessDenied;
  }
  auto h = bind(psp, OpenFile{nullptr, fd, host, access::kReadWrite, r.value.path.drive, 0});
  if (h.ok() && (attributes & (attr::kReadOnly | attr::kHidden | attr::kSystem)))
    files_.set_attributes(r.value.path.text(), attributes | attr::kArchive);
  return h;
}

Result<std::uint16_t> FileTable::open(std::uint16_t psp, const std::string& path, std::uint8_t mode) {
  const std::uint8_t acc = mode & 0x07;
  if (acc > access::kReadWrite) return DosError::kInvalidAccess;
  if (CharDevice* dev = devices_.find(path)) return bind(psp, OpenFile{dev, -1, {}, mode, 0, 0});
  auto r = files_.resolve(path);
  if (!r.ok()) return r.error;
  if (!r.value.existing || r.value.name.empty()) return DosError::kFileNotFound;
  if (r.value.is_directory) return DosError::kAccessDenied;
  if (!faults_.unopenable.empty() && r.value.name == faults_.unopenable) return DosError::kAccessDenied;
  if (acc != access::kRead && (files_.attributes_of(*r.value.existing) & attr::kReadOnly))
    return DosError::kAccessDenied;
  const int flags = (acc == access::kRead ? O_RDONLY : acc == access::kWrite ? O_WRONLY : O_RDWR);
  const int fd = open_regular(*r.value.existing, flags);
  if (fd < 0) return DosError::kAccessDenied;
  return bind(psp, OpenFile{nullptr, fd, *r.value.existing, mode, r.value.path.drive, 0});
}

Status FileTable::close(std::uint16_t psp, std::uint16_t handle) {
  if (handle >= jft_size(psp)) return DosError::kInvalidHandle;
  const std::uint32_t slot = jft_address(psp) + handle;
  const std::uint8_t idx = memory_.read8(slot);
  if (idx >= kEntries || !table_[idx]) return DosError::kInvalidHandle;
  memory_.write8(slot, kUnused);
  release(idx);
  return ok();
}

Result<std::uint16_t> FileTable::duplicate(std::uint16_t psp, std::uint16_t handle) {
  if (entry(psp, handle) == nullptr) return DosError::kInvalidHandle;
  auto h = free_handle(psp);
  if (!h.ok()) return h.error;
  const std::uint8_t idx = memory_.read8(jft_address(psp) + handle);
  memory_.write8(jft_address(psp) + h.value, idx);
  ++table_[idx]->refs;
  return h.value;
}

Status FileTable::force_duplicate(std::uint16_t psp, std::uint16_t handle, std::uint16_t target) {
  if (entry(psp, handle) == nullptr || target >= jft_size(psp)) return DosError::kInvalidHandle;
  if (handle == target) return ok();
  if (entry(psp, target) != nullptr) close(psp, target);
  const std::uint8_t idx = memory_.read8(jft_address(psp) + handle);
  memory_.write8(jft_address(psp) + target, idx);
  ++table_[idx]->refs;
  return ok();
}

Result<std::uint16_t> FileTable::read(OpenFile& f, std::span<std::uint8_t> out) {
  if ((f.mode & 0x07) == access::kWrite) return DosError::kAccessDenied;
  if (failing(++reads_, faults_.fail_read)) return DosError::kReadFault;
  const ssize_t n = ::read(f.fd, out.data(), out.size());
  if (n < 0) return DosError::kReadFault;
  return static_cast<std::uint16_t>(n);
}

Result<std::uint16_t> FileTable::write(OpenFile& f, std::span<const std::uint8_t> in) {
  if ((f.mode & 0x07) == access::kRead) return DosError::kAccessDenied;
  if (in.empty()) {
    // A write of zero bytes sets the file's length to the current position.
    const off_t pos = ::lseek(f.fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(f.fd, pos) != 0) return DosError::kWriteFault;
    return std::uint16_t{0};
  }
  if (failing(++writes_, faults_.fail_write)) return DosError::kWriteFault;
  if (faults_.free_bytes) {
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(*faults_.free_bytes, in.size()));
    in = in.first(room);
    *faults_.free_bytes -= room;
    if (in.empty()) return std::uint16_t{0};
  }
  const ssize_t n = ::write(f.fd, in.data(), in.size());
  if (n < 0) return DosError::kWriteFault;
  files_.set_archive(f.host);
  return static_cast<std::uint16_t>(n);
}

Result<std::uint32_t> FileTable::seek(OpenFile& f, std::uint8_t origin, std::int32_t offset) {
  if (origin > 2) return DosError::kInvalidFunction;
  if (f.device != nullptr) return std::uint32_t{0};
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t base = 0;
  if (whence != SEEK_SET) {
    base = ::lseek(f.fd, 0, whence);
    if (base < 0) return DosError::kInvalidHandle;
  }
  // DOS keeps the position as an unsigned 32-bit number: a position before
  // the start wraps around, and reading there gives nothing.
  const std::uint32_t pos = static_cast<std::uint32_t>(base + offset);
  if (::lseek(f.fd, static_cast<off_t>(pos), SEEK_SET) < 0) return DosError::kInvalidHandle;
  return pos;
}

std::uint16_t FileTable::device_info(const OpenFile& f) const {
  if (f.device != nullptr) return f.device->device_info();
  return static_cast<std::uint16_t>(f.drive & 0x3F);
}

}  // namespace qvn::vpc::dos
