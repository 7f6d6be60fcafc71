#include "tools/qvnbook/index_build.h"

#include <algorithm>

#include "tools/qvnbook/index_file.h"

namespace qvnbook {

void KeyTable::add(std::string_view key, std::int32_t data) {
  entries_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(key.size()), data});
  text_.append(key);
}

std::string_view KeyTable::key(std::size_t i) const {
  return std::string_view(text_).substr(entries_[i].offset, entries_[i].length);
}

void KeyTable::sort() {
  const std::string_view text(text_);
  std::sort(entries_.begin(), entries_.end(), [text](const Entry& a, const Entry& b) {
    // Byte order, as the library compares keys: unsigned characters.
    const int order = text.substr(a.offset, a.length).compare(text.substr(b.offset, b.length));
    return order != 0 ? order < 0 : a.data < b.data;
  });
}

void build_index(const std::filesystem::path& path, const std::string& shown, const KeyTable& keys) {
  IndexFile index = IndexFile::create(path, shown);
  // An equal key goes in before those already there: from the last entry
  // back, equal keys end up in the table's order.
  for (std::size_t i = keys.size(); i-- > 0;) index.insert(std::string(keys.key(i)), keys.data(i));
  index.close();
}

}  // namespace qvnbook
