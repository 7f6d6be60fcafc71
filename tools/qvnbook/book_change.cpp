#include "tools/qvnbook/book_change.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/book_files.h"
#include "tools/qvnbook/host_file.h"

namespace qvnbook {

namespace fs = std::filesystem;

namespace {

fs::path staged_path(const fs::path& dir, const std::string& name) { return dir / (name + kStagedSuffix); }

bool present(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

}  // namespace

BookLock::BookLock(const fs::path& dir, Kind kind) {
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw BookError("cannot open the book folder " + dir.string() + ": " + std::strerror(errno));
  const int operation = kind == Kind::exclusive ? LOCK_EX : LOCK_SH;
  if (::flock(fd_, operation | LOCK_NB) == 0) return;
  if (errno == EWOULDBLOCK) {
    std::cerr << "qvnbook: " << dir.string() << " is busy: waiting for another qvnbook run to finish with it\n";
    while (::flock(fd_, operation) != 0) {
      if (errno != EINTR) break;
    }
    return;
  }
  const int error = errno;
  ::close(fd_);
  throw BookError("cannot lock the book folder " + dir.string() + ": " + std::strerror(error));
}

BookLock::~BookLock() {
  // Closing the folder's descriptor lets go of the lock.
  if (fd_ >= 0) ::close(fd_);
}

bool needs_recovery(const fs::path& dir) {
  if (present(dir / kCommitMark)) return true;
  for (const char* name : kBookFiles) {
    if (present(staged_path(dir, name))) return true;
  }
  return false;
}

void recover_book(const fs::path& dir) {
  const bool marked = present(dir / kCommitMark);
  for (const char* name : kBookFiles) {
    const fs::path staged = staged_path(dir, name);
    if (!present(staged)) continue;
    std::error_code error;
    if (marked) {
      fs::rename(staged, dir / name, error);
    } else {
      fs::remove(staged, error);
    }
    if (error) {
      throw BookError(std::string("cannot ") + (marked ? "finish" : "undo") + " the change to " + name +
                      " that an earlier run left cut off: " + error.message());
    }
  }
  if (marked) {
    sync_folder(dir);
    std::error_code error;
    fs::remove(dir / kCommitMark, error);
    if (error) throw BookError(std::string("cannot remove ") + kCommitMark + ": " + error.message());
  }
  sync_folder(dir);
}

BookChange::BookChange(fs::path dir, StepHook hook) : dir_(std::move(dir)), hook_(std::move(hook)) {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&blocked, s);
  pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask_);
}

BookChange::~BookChange() {
  if (!marked_) {
    for (const std::string& name : staged_) {
      std::error_code ignored;
      fs::remove(staged_path(dir_, name), ignored);
    }
  }
  // A signal that came during the change takes effect now.
  pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

void BookChange::step(const std::string& name) const {
  if (hook_) hook_(name);
}

fs::path BookChange::stage(const char* name, bool copy_existing) {
  const fs::path staged = staged_path(dir_, name);
  std::error_code error;
  fs::remove(staged, error);
  staged_.push_back(name);
  if (copy_existing) copy_file(dir_ / name, staged, name);
  return staged;
}

void BookChange::commit() {
  for (const std::string& name : staged_) sync_file(staged_path(dir_, name), name);
  step("mark");
  OutputFile(dir_ / kCommitMark, OutputFile::Mode::truncate, kCommitMark).close_durably();
  sync_folder(dir_);
  marked_ = true;
  for (const std::string& name : staged_) {
    step("rename " + name);
    std::error_code error;
    fs::rename(staged_path(dir_, name), dir_ / name, error);
    if (error) {
      throw BookError("cannot replace " + name + ": " + error.message() +
                      "; the next qvnbook run on this book finishes the change");
    }
  }
  sync_folder(dir_);
  step("unmark");
  std::error_code error;
  fs::remove(dir_ / kCommitMark, error);
  if (error) throw BookError(std::string("cannot remove ") + kCommitMark + ": " + error.message());
  sync_folder(dir_);
}

}  // namespace qvnbook
