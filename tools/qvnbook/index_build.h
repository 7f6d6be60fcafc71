// Building a new index from all its entries at once: the keys are gathered
// in one block of memory, sorted, and written in key order.
#ifndef QVN_TOOLS_QVNBOOK_INDEX_BUILD_H
#define QVN_TOOLS_QVNBOOK_INDEX_BUILD_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qvnbook {

class KeyTable {
 public:
  void add(std::string_view key, std::int32_t data);
  std::size_t size() const { return entries_.size(); }
  // Sorts by key bytes, equal keys by data, so that contacts with equal
  // keys keep the order of QUORV.DAT.
  void sort();
  std::string_view key(std::size_t i) const;
  const char* c_key(std::size_t i) const { return text_.data() + entries_[i].offset; }
  std::int32_t data(std::size_t i) const { return entries_[i].data; }

 private:
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
    std::int32_t data;
  };
  std::string text_;
  std::vector<Entry> entries_;
};

// Writes a new index file holding exactly the table's entries, through the
// library's bulk build: each node written once, none read back. The table
// must be sorted.
void build_index(const std::filesystem::path& path, const std::string& shown, const KeyTable& keys);

}  // namespace qvnbook

#endif
