// A file of the address book being replaced: the new content goes to a
// temporary file beside it, which takes the file's name only on commit, so
// that a failure part-way leaves the book as it was.
#ifndef QVN_TOOLS_QVNBOOK_STAGED_FILE_H
#define QVN_TOOLS_QVNBOOK_STAGED_FILE_H

#include <filesystem>

namespace qvnbook {

class StagedFile {
 public:
  // copy_existing starts the temporary file as a copy of the file.
  StagedFile(std::filesystem::path target, bool copy_existing);
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // Removes the temporary file unless it was committed.
  ~StagedFile();

  const std::filesystem::path& path() const { return temporary_; }
  const std::filesystem::path& target() const { return target_; }
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool committed_ = false;
};

}  // namespace qvnbook

#endif
