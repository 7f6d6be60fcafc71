#include "tools/qvnbook/index_file.h"

#include "btree/check.h"
#include "btree/index_bulk.h"
#include "tools/qvnbook/index_build.h"
#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/book_text.h"

namespace qvnbook {
namespace {

// Thrown out of the library's fatal exit, through library code that holds
// nothing that needs releasing; index_abandon then lets go of the handle.
struct LibraryStopped {};

[[noreturn]] void stop_library(int) { throw LibraryStopped{}; }

class FatalExitAsError {
 public:
  FatalExitAsError() : saved_(index_fatal_exit) { index_fatal_exit = stop_library; }
  FatalExitAsError(const FatalExitAsError&) = delete;
  FatalExitAsError& operator=(const FatalExitAsError&) = delete;
  ~FatalExitAsError() { index_fatal_exit = saved_; }

 private:
  void (*saved_)(int);
};

IndexEntry make_entry(const std::string& key, std::int32_t data) {
  IndexEntry entry;
  index_make_entry(&entry, key.c_str(), data);
  return entry;
}

}  // namespace

template <class Call>
auto IndexFile::guarded(Call&& call) {
  const FatalExitAsError guard;
  try {
    return call();
  } catch (const LibraryStopped&) {
    index_abandon(handle_.get());
    handle_.reset();
    throw BookError(shown_ + ": the index library stopped on the file error reported above");
  }
}

IndexFile IndexFile::create(const std::filesystem::path& path, const std::string& shown) {
  IndexFile file(shown, std::make_unique<IndexHandle>());
  file.guarded([&] { return index_create(path.c_str(), file.handle_.get(), 1); });
  return file;
}

IndexFile IndexFile::open(const std::filesystem::path& path, const std::string& shown) {
  IndexFile file(shown, std::make_unique<IndexHandle>());
  file.guarded([&] { return index_open(path.c_str(), file.handle_.get(), 1); });
  return file;
}

IndexFile::~IndexFile() {
  if (!handle_) return;
  try {
    close();
  } catch (const BookError&) {
    // Only a change that already failed closes its index here; its staged
    // copy is about to be deleted.
  }
}

void IndexFile::close() {
  if (!handle_) return;
  guarded([&] { return index_close(handle_.get()); });
  handle_.reset();
}

void IndexFile::insert(const std::string& key, std::int32_t data) {
  IndexEntry entry = make_entry(key, data);
  if (guarded([&] { return index_insert(&entry, handle_.get()); }) != INDEX_OK) {
    throw BookError(shown_ + ": the index cannot take another level for " + in_quotes(key));
  }
}

bool IndexFile::remove(const std::string& key, std::int32_t data) {
  IndexEntry entry = make_entry(key, data);
  const int result = guarded([&] { return index_delete(&entry, handle_.get()); });
  if (result == INDEX_TOO_DEEP) {
    throw BookError(shown_ + ": the index is too deep to delete " + in_quotes(key) + " safely");
  }
  return result == INDEX_OK;
}

void build_index(const std::filesystem::path& path, const std::string& shown, const KeyTable& keys) {
  IndexBulk bulk{};
  bool open = false;
  const FatalExitAsError guard;
  try {
    index_bulk_begin(&bulk, path.c_str(), 1);
    open = true;
    IndexEntry entry;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      index_make_entry(&entry, keys.c_key(i), keys.data(i));
      if (index_bulk_add(&bulk, &entry) != INDEX_OK) {
        index_bulk_abandon(&bulk);
        throw BookError(shown + ": the index cannot take " + in_quotes(keys.key(i)) + " (out of order or too deep)");
      }
    }
    index_bulk_finish(&bulk);
  } catch (const LibraryStopped&) {
    if (open) index_bulk_abandon(&bulk);
    throw BookError(shown + ": the index library stopped on the file error reported above");
  }
}

namespace {

struct Walk {
  std::vector<KeyedPosition> entries;
  std::string first_fault;
};

void on_fault(std::int32_t position, const char* message, void* context) {
  auto* walk = static_cast<Walk*>(context);
  if (walk->first_fault.empty()) walk->first_fault = "node at " + std::to_string(position) + ": " + message;
}

void on_entry(const IndexEntry* entry, void* context) {
  static_cast<Walk*>(context)->entries.push_back({entry->key, entry->data});
}

}  // namespace

std::vector<KeyedPosition> read_index_entries(const std::filesystem::path& path, const std::string& shown) {
  Walk walk;
  const int faults = index_check(path.c_str(), 1, on_fault, on_entry, &walk);
  if (faults < 0) throw BookError("cannot read " + shown);
  if (faults > 0) throw BookError(shown + " is damaged (" + walk.first_fault + "); run qvnbook check");
  return std::move(walk.entries);
}

}  // namespace qvnbook
