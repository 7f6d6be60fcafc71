#include "tools/qvnbook/index_build.h"

#include <algorithm>
#include <cstring>

#include "tools/qvnbook/book_error.h"

namespace qvnbook {

void KeyTable::add(std::string_view key, std::int32_t data) {
  if (key.size() >= kBlock) throw BookError("a key is longer than 64 KiB");
  if (used_ + key.size() + 1 > kBlock) {
    // 65,536 blocks of 64 KiB: 4 GiB of keys, far past the largest book.
    if (blocks_.size() == 0x10000) throw BookError("too many keys for one index");
    blocks_.push_back(std::make_unique<char[]>(kBlock));
    used_ = 0;
  }
  const auto place = static_cast<std::uint32_t>((blocks_.size() - 1) << 16 | used_);
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, key.data(), key.size());
  at[key.size()] = '\0';
  used_ += key.size() + 1;
  std::uint32_t prefix = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    prefix = (prefix << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  }
  entries_.push_back({place, prefix, data});
}

std::string_view KeyTable::key(std::size_t i) const {
  return std::string_view(text_at(entries_[i].place));
}

void KeyTable::sort() {
  std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
    // Byte order, as the library compares keys: unsigned characters. A key
    // shorter than four bytes has zeros in its prefix, below every byte it
    // could go on with.
    // strcmp compares as unsigned characters too.
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int order = std::strcmp(text_at(a.place), text_at(b.place));
    return order != 0 ? order < 0 : a.data < b.data;
  });
}

}  // namespace qvnbook
