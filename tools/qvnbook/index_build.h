// Building a new index from all its entries at once: the keys are gathered
// in blocks of memory, sorted, and written in key order.
#ifndef QVN_TOOLS_QVNBOOK_INDEX_BUILD_H
#define QVN_TOOLS_QVNBOOK_INDEX_BUILD_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvnbook {

// Keys (without NUL bytes) with their data. The texts go into blocks of
// 64 KiB that never move, so that a table of many keys takes little more
// memory than the keys themselves, and none is copied while it grows.
class KeyTable {
 public:
  void reserve(std::size_t entries) { entries_.reserve(entries); }
  void add(std::string_view key, std::int32_t data);
  std::size_t size() const { return entries_.size(); }
  // Sorts by key bytes, equal keys by data, so that contacts with equal
  // keys keep the order of QUORV.DAT.
  void sort();
  std::string_view key(std::size_t i) const;
  // The key with its NUL, as the index library takes it.
  const char* c_key(std::size_t i) const { return text_at(entries_[i].place); }
  std::int32_t data(std::size_t i) const { return entries_[i].data; }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  struct Entry {
    std::uint32_t place;   // the block (high 16 bits) and the offset in it (low 16)
    std::uint32_t prefix;  // the first four bytes, big-endian: most comparisons end here
    std::int32_t data;
  };
  const char* text_at(std::uint32_t place) const { return blocks_[place >> 16].get() + (place & 0xFFFF); }
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = kBlock;  // in the last block
  std::vector<Entry> entries_;
};

// Writes a new index file holding exactly the table's entries, through the
// library's bulk build: each node written once, none read back. The table
// must be sorted.
void build_index(const std::filesystem::path& path, const std::string& shown, const KeyTable& keys);

}  // namespace qvnbook

#endif
