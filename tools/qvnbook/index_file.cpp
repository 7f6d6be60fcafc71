#include "tools/qvnbook/index_file.h"

#include "tools/qvnbook/book_error.h"

namespace qvnbook {
namespace {

IndexEntry make_entry(const std::string& key, std::int32_t data) {
  IndexEntry entry;
  index_make_entry(&entry, key.c_str(), data);
  return entry;
}

}  // namespace

IndexFile IndexFile::create(const std::filesystem::path& path) {
  auto handle = std::make_unique<IndexHandle>();
  index_create(path.c_str(), handle.get(), 1);
  return IndexFile(path, std::move(handle));
}

IndexFile IndexFile::open(const std::filesystem::path& path) {
  auto handle = std::make_unique<IndexHandle>();
  index_open(path.c_str(), handle.get(), 1);
  return IndexFile(path, std::move(handle));
}

IndexFile::~IndexFile() {
  if (handle_) index_close(handle_.get());
}

void IndexFile::close() {
  if (handle_) index_close(handle_.get());
  handle_.reset();
}

void IndexFile::insert(const std::string& key, std::int32_t data) {
  IndexEntry entry = make_entry(key, data);
  if (index_insert(&entry, handle_.get()) != INDEX_OK) {
    throw BookError(path_.filename().string() + ": the index cannot take another level for \"" + key + "\"");
  }
}

bool IndexFile::remove(const std::string& key, std::int32_t data) {
  IndexEntry entry = make_entry(key, data);
  const int result = index_delete(&entry, handle_.get());
  if (result == INDEX_TOO_DEEP) {
    throw BookError(path_.filename().string() + ": the index is too deep to delete \"" + key + "\" safely");
  }
  return result == INDEX_OK;
}

std::vector<KeyedPosition> IndexFile::entries() {
  // Every entry takes at least 9 bytes of the file, so a walk that yields
  // more has met a loop in a damaged tree.
  std::error_code ignored;
  const auto limit = std::filesystem::file_size(path_, ignored) / INDEX_ENTRY_FIXED + 1;
  std::vector<KeyedPosition> out;
  IndexEntry entry;
  index_before_first(handle_.get());
  while (index_next(&entry, handle_.get()) == INDEX_OK) {
    if (out.size() == limit) {
      throw BookError(path_.filename().string() + " is damaged (its entries never end); run qvnbook check");
    }
    out.push_back({entry.key, entry.data});
  }
  return out;
}

}  // namespace qvnbook
