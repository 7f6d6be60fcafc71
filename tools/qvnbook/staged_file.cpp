/*
 * Stages new content in a sibling file that the constructor clears or seeds, then commit() renames
 * it over the target or the destructor discards it.
 */
#include "tools/qvnbook/staged_file.h"

#include "tools/qvnbook/book_error.h"

namespace qvnbook {

namespace fs = std::filesystem;

// target_ must stay declared before temporary_, which is built from it: "book" gives "book.new".
StagedFile::StagedFile(fs::path target, bool copy_existing)
    : target_(std::move(target)), temporary_(target_.string() + ".new") {
  std::error_code error;
  fs::remove(temporary_, error);
  if (copy_existing) {
    fs::copy_file(target_, temporary_, fs::copy_options::overwrite_existing, error);
    if (error) throw BookError("cannot copy " + target_.string() + ": " + error.message());
  }
}

StagedFile::~StagedFile() {
  if (!committed_) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
}

void StagedFile::commit() {
  std::error_code error;
  // When this fails, committed_ stays false, so the destructor still removes the temporary file.
  fs::rename(temporary_, target_, error);
  if (error) throw BookError("cannot replace " + target_.string() + ": " + error.message());
  committed_ = true;
}

}  // namespace qvnbook
