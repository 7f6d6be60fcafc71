// File layer of the host build: POSIX calls, counted and observable.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "btree/file_host.h"
#include "btree/file_io.h"

IndexIoCounters index_io_counters;
IndexIoObserver index_io_observer;
IndexIoFault index_io_fault;

// The position each handle's last seek reached. A seek from the start to a
// position that is not negative cannot fail on a regular file, so for the
// handles below 256 it costs no system call: the read or write that follows
// goes to that position itself (pread, pwrite), and fails as the seek would
// have on a bad handle, with the same report.
static int32_t seek_position[256];

static int32_t last_seek(int16_t fd) { return (fd >= 0 && fd < 256) ? seek_position[fd] : -1; }

static int16_t narrow_handle(int fd) {
  // A handle the 16-bit field cannot hold is of no use to the caller.
  if (fd > INT16_MAX) {
    close(fd);
    errno = EMFILE;
    return -1;
  }
  if (fd >= 0 && fd < 256) seek_position[fd] = 0;
  return (int16_t)fd;
}

// Every node read would otherwise stamp the file's access time, a cost
// that each read pays in the kernel. The flag is refused (EPERM) on a file
// that another user owns; such a file is opened as it would be without it.
static int open_quiet(const char* name, int flags, mode_t mode = 0) {
#ifdef O_NOATIME
  int fd = open(name, flags | O_NOATIME, mode);
  if (fd >= 0 || errno != EPERM) return fd;
#endif
  return open(name, flags, mode);
}

int16_t file_open_rw(const char* name) { return narrow_handle(open_quiet(name, O_RDWR)); }

int16_t file_open_ro(const char* name) { return narrow_handle(open_quiet(name, O_RDONLY)); }

int16_t file_create(const char* name) {
  return narrow_handle(open_quiet(name, O_RDWR | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH));
}

int file_close(int16_t fd) {
  if (index_io_fault && index_io_fault('c', fd, 0)) {
    close(fd);
    errno = EBADF;
    return -1;
  }
  if (index_io_observer) index_io_observer('c', fd, 0, 0);
  return close(fd);
}

int32_t file_seek(int16_t fd, int32_t position) {
  if (position < 0) {
    errno = EINVAL;
    return -1;
  }
  if (fd >= 0 && fd < 256) {
    seek_position[fd] = position;
    return position;
  }
  off_t r = lseek(fd, position, SEEK_SET);
  return r < 0 ? -1 : (int32_t)r;
}

int32_t file_length(int16_t fd) {
  off_t r = lseek(fd, 0, SEEK_END);
  if (r < 0 || r > INT32_MAX) return -1;
  if (fd >= 0 && fd < 256) seek_position[fd] = (int32_t)r;
  return (int32_t)r;
}

int32_t file_read(int16_t fd, void* buffer, int16_t count) {
  int32_t at = last_seek(fd);
  if (index_io_fault && index_io_fault('r', fd, at)) {
    errno = EIO;
    return -1;
  }
  ssize_t n = at >= 0 ? pread(fd, buffer, count, at) : read(fd, buffer, count);
  if (n > 0 && at >= 0) seek_position[fd] = (int32_t)(at + n);
  index_io_counters.reads++;
  if (n > 0) index_io_counters.read_bytes += n;
  if (index_io_observer) index_io_observer('r', fd, at, (int32_t)n);
  return (int32_t)n;
}

int32_t file_write(int16_t fd, const void* buffer, int16_t count) {
  int32_t at = last_seek(fd);
  if (index_io_fault && index_io_fault('w', fd, at)) {
    errno = ENOSPC;
    return -1;
  }
  ssize_t n = at >= 0 ? pwrite(fd, buffer, count, at) : write(fd, buffer, count);
  if (n > 0 && at >= 0) seek_position[fd] = (int32_t)(at + n);
  index_io_counters.writes++;
  if (n > 0) index_io_counters.write_bytes += n;
  if (index_io_observer) index_io_observer('w', fd, at, (int32_t)n);
  return (int32_t)n;
}

void file_print_error(const char* prefix) {
  // The report's first line went to standard output; keep the two in order.
  int saved = errno;
  fflush(stdout);
  errno = saved;
  perror(prefix);
}
