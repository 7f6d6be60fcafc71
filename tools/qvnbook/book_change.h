// One change of an address book, made whole or not at all across its files.
//
// A change holds the book's lock (an exclusive flock on the book's folder)
// from its first read to its last rename, so runs that change the same book
// take turns; readers hold the lock shared. The new content of each file
// goes to a staged copy beside it (QUORV.DAT.new). Commit makes every staged
// copy durable, then creates the commit mark QUORV.COMMIT and makes it
// durable: from that moment the change counts as made. The copies then take
// their files' names, the folder is made durable and the mark is removed.
//
// A run that was cut off (killed, power lost) leaves either staged copies
// without a mark, which the next run deletes (the book stays wholly the
// old one), or the mark, on which the next run renames the copies still
// there (the book becomes wholly the new one). Since only the lock holder
// stages or commits, what a lock holder finds is never another live run's.
#ifndef QVN_TOOLS_QVNBOOK_BOOK_CHANGE_H
#define QVN_TOOLS_QVNBOOK_BOOK_CHANGE_H

#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qvnbook {

inline constexpr const char* kCommitMark = "QUORV.COMMIT";
inline constexpr const char* kStagedSuffix = ".new";

// Called before each step of a commit ("mark", "rename QUORV.DAT", ...,
// "unmark"), so that a test can end the process there.
using StepHook = std::function<void(const std::string& step)>;

class BookLock {
 public:
  enum class Kind { shared, exclusive };
  // Waits while another run holds the lock, saying so once on standard error.
  BookLock(const std::filesystem::path& dir, Kind kind);
  BookLock(const BookLock&) = delete;
  BookLock& operator=(const BookLock&) = delete;
  ~BookLock();

 private:
  int fd_ = -1;
};

// Finishes or undoes a change that an earlier run left cut off; the caller
// holds the lock exclusively.
void recover_book(const std::filesystem::path& dir);
// True when recover_book has something to do.
bool needs_recovery(const std::filesystem::path& dir);

class BookChange {
 public:
  // Termination signals wait until the change is made or undone, so that
  // Ctrl-C never leaves staged copies behind.
  BookChange(std::filesystem::path dir, StepHook hook);
  BookChange(const BookChange&) = delete;
  BookChange& operator=(const BookChange&) = delete;
  // Deletes the staged copies unless the commit mark was made.
  ~BookChange();

  // The staged copy of one of the book's files, empty or starting as a copy.
  std::filesystem::path stage(const char* name, bool copy_existing);
  void commit();

 private:
  void step(const std::string& name) const;

  std::filesystem::path dir_;
  StepHook hook_;
  std::vector<std::string> staged_;
  bool marked_ = false;
  sigset_t saved_mask_{};
};

}  // namespace qvnbook

#endif
