#include "tools/qvnbook/index_build.h"

#include <algorithm>

namespace qvnbook {

void KeyTable::add(std::string_view key, std::int32_t data) {
  entries_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(key.size()), data});
  text_.append(key);
  text_.push_back('\0');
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

}  // namespace qvnbook
