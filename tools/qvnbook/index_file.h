// An open index file of the address book, closed when it goes out of scope.
// Both of the book's indexes allow equal keys; an entry's data is the byte
// position of its contact in QUORV.DAT.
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
  static IndexFile create(const std::filesystem::path& path);
  static IndexFile open(const std::filesystem::path& path);

  IndexFile(IndexFile&&) noexcept = default;
  IndexFile& operator=(IndexFile&&) = delete;
  ~IndexFile();

  void insert(const std::string& key, std::int32_t data);
  // False when the index holds no entry with this key and data.
  bool remove(const std::string& key, std::int32_t data);
  // Every entry in key order, as the dialer's cursor walks them.
  std::vector<KeyedPosition> entries();
  // Writes everything out and closes the file.
  void close();

 private:
  IndexFile(std::filesystem::path path, std::unique_ptr<IndexHandle> handle)
      : path_(std::move(path)), handle_(std::move(handle)) {}

  std::filesystem::path path_;
  // The library keeps a pointer to the handle during each call; a heap
  // handle keeps its address when the IndexFile moves.
  std::unique_ptr<IndexHandle> handle_;
};

}  // namespace qvnbook

#endif
