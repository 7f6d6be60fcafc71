// An open index file of the address book, closed when it goes out of scope.
// Both of the book's indexes allow equal keys; an entry's data is the byte
// position of its contact in QUORV.DAT.
//
// The library ends the program on any file error. While a call of this
// class runs, that exit becomes a BookError instead, so that a change is
// undone and its staged files removed like on any other failure.
#ifndef QVN_TOOLS_QVNBOOK_INDEX_FILE_H
#define QVN_TOOLS_QVNBOOK_INDEX_FILE_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "btree/index.h"

namespace qvnbook {

struct KeyedPosition {
  std::string key;
  std::int32_t data = 0;
};

class IndexFile {
 public:
  // shown is the name errors give: the book's file, not its staged copy.
  static IndexFile create(const std::filesystem::path& path, const std::string& shown);
  static IndexFile open(const std::filesystem::path& path, const std::string& shown);
  static IndexFile open(const std::filesystem::path& path) { return open(path, path.filename().string()); }

  IndexFile(IndexFile&&) noexcept = default;
  IndexFile& operator=(IndexFile&&) = delete;
  ~IndexFile();

  void insert(const std::string& key, std::int32_t data);
  // False when the index holds no entry with this key and data.
  bool remove(const std::string& key, std::int32_t data);
  // Writes everything out and closes the file.
  void close();

 private:
  IndexFile(std::string shown, std::unique_ptr<IndexHandle> handle)
      : shown_(std::move(shown)), handle_(std::move(handle)) {}
  template <class Call>
  auto guarded(Call&& call);

  std::string shown_;
  // The library keeps a pointer to the handle during each call; a heap
  // handle keeps its address when the IndexFile moves.
  std::unique_ptr<IndexHandle> handle_;
};

// Every entry in key order, as the dialer's cursor walks them, read without
// write access; throws when the tree breaks a rule, naming the file shown.
std::vector<KeyedPosition> read_index_entries(const std::filesystem::path& path, const std::string& shown);

}  // namespace qvnbook

#endif
