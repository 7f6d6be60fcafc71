// Writes the fuzz target's seed inputs: sound index files of one, two and
// three levels, with and without duplicates and a free list, each behind the
// target's six-byte header.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "btree/index.h"

namespace {

std::string key_for(int i, int size) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "K%04d", (i * 7919) % 10007);
  std::string key = digits;
  key.resize(static_cast<size_t>(size), '.');
  return key;
}

void write_seed(const std::string& dir, const std::string& name, const std::string& index, uint8_t flags,
                uint8_t changes) {
  std::ifstream in(index, std::ios::binary);
  std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  const char header[6] = {static_cast<char>(flags), 1, 2, 3, 4, static_cast<char>(changes)};
  out.write(header, sizeof header);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  std::remove(index.c_str());
}

// An index of `count` entries with keys of `key_size` bytes; every `gap`-th
// entry deleted afterwards (0: none), which leaves freed nodes behind.
void make(const std::string& dir, const std::string& name, int duplicates, int count, int key_size, int gap) {
  std::string index = dir + "/" + name + ".tmp";
  IndexHandle h;
  index_create(index.c_str(), &h, duplicates);
  for (int i = 0; i < count; i++) {
    IndexEntry e;
    index_make_entry(&e, key_for(duplicates ? i % (count / 3 + 1) : i, key_size).c_str(), i);
    index_insert(&e, &h);
  }
  for (int i = 0; gap && i < count; i += gap) {
    IndexEntry e;
    index_make_entry(&e, key_for(duplicates ? i % (count / 3 + 1) : i, key_size).c_str(), i);
    index_delete(&e, &h);
  }
  index_close(&h);
  write_seed(dir, name, index, static_cast<uint8_t>(duplicates), 40);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  make(dir, "empty", 0, 0, 10, 0);
  make(dir, "root", 0, 12, 30, 0);
  make(dir, "two-levels", 0, 40, 90, 0);
  make(dir, "two-levels-dup", 1, 60, 40, 0);
  make(dir, "three-levels", 0, 150, 91, 0);
  make(dir, "freed", 1, 120, 91, 2);
  return 0;
}
