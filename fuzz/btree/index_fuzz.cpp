// Fuzz target: the input is an index file (after a short header of its own),
// which is opened, walked, searched and changed. A damaged file may end in
// the library's fatal report, which here jumps back and ends only this
// input. A file that the checker finds sound must stay sound through every
// change: after each one the index is flushed and checked, and it must hold
// exactly the entries of a model.
//
// The file lives in an anonymous memory file, reached by its /proc/self/fd
// name, so that nothing is left behind however the run ends.
//
// Input: byte 0 flags (bit 0 duplicates), bytes 1-4 the seed of the changes,
// byte 5 the number of changes (0 to 255), then the file.
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "btree/check.h"
#include "btree/index.h"

namespace {

jmp_buf fatal_jump;

void jump_back(int) { longjmp(fatal_jump, 1); }

std::string scratch_path() {
  int fd = memfd_create("qvnbtree-fuzz", 0);
  if (fd < 0) abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

using Model = std::multimap<std::string, int32_t>;

struct Loaded {
  Model model;
  int faults = 0;
};

Loaded check_file(const std::string& path, int duplicates) {
  Loaded l;
  l.faults = index_check(
      path.c_str(), duplicates, nullptr,
      [](const IndexEntry* e, void* c) { static_cast<Model*>(c)->emplace(e->key, e->data); }, &l.model);
  return l;
}

// Keys live in plain buffers: a fatal report jumps over the frames in
// between, and nothing there may own memory.
void random_key(std::mt19937& rng, char* key) {
  int length = std::uniform_int_distribution<int>(0, 99)(rng);
  std::memset(key, 'k', static_cast<size_t>(length));
  key[length] = 0;
  if (length > 0) key[0] = static_cast<char>(std::uniform_int_distribution<int>(1, 255)(rng));
  if (length > 1) key[1] = static_cast<char>('a' + std::uniform_int_distribution<int>(0, 3)(rng));
}

// Steps through at most `limit` entries each way.
void walk(IndexHandle* h, int limit) {
  IndexEntry e{};
  index_before_first(h);
  for (int i = 0; i < limit && index_next(&e, h) == 1; i++) {
  }
  index_after_last(h);
  for (int i = 0; i < limit && index_prev(&e, h) == 1; i++) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  index_fatal_exit = jump_back;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static const std::string path = scratch_path();
  const int duplicates = data[0] & 1;
  uint32_t seed;
  std::memcpy(&seed, data + 1, 4);
  const int changes = data[5];
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) abort();
    std::fwrite(data + 6, 1, size - 6, f);
    std::fclose(f);
  }
  Loaded before = check_file(path, duplicates);
  const bool sound = before.faults == 0;
  Model model = before.model;

  static IndexHandle h;
  std::mt19937 rng(seed);
  if (setjmp(fatal_jump) != 0) {
    // A sound file never leads to a fatal report.
    if (sound) abort();
    index_abandon(&h);
    return 0;
  }
  index_open(path.c_str(), &h, duplicates);
  walk(&h, 3000);
  for (int i = 0; i < changes; i++) {
    int what = std::uniform_int_distribution<int>(0, 9)(rng);
    char key[INDEX_KEY_MAX + 1];
    IndexEntry e;
    if (what < 5) {
      random_key(rng, key);
      int32_t value = static_cast<int32_t>(rng());
      index_make_entry(&e, key, value);
      int r = index_insert(&e, &h);
      if (sound) {
        bool exists = model.count(key) > 0;
        if (r == 1)
          model.emplace_hint(model.lower_bound(key), key, value);
        else if (!(r == 0 && exists && !duplicates) && r != -1)
          abort();
      }
    } else if (what < 9) {
      int32_t value = 0;
      if (sound && !model.empty() && what < 8) {
        auto it = model.begin();
        std::advance(it, std::uniform_int_distribution<size_t>(0, model.size() - 1)(rng));
        std::snprintf(key, sizeof key, "%s", it->first.c_str());
        value = it->second;
      } else {
        random_key(rng, key);
      }
      index_make_entry(&e, key, value);
      int r = index_delete(&e, &h);
      if (sound && r == 1) {
        auto range = model.equal_range(key);
        auto j = range.first;
        // Without duplicates the one entry with the key goes, whatever its data.
        while (duplicates && j != range.second && j->second != value) ++j;
        if (j == range.second) abort();
        model.erase(j);
      } else if (sound && r == 0) {
        auto range = model.equal_range(key);
        for (auto j = range.first; j != range.second; ++j)
          if (!duplicates || j->second == value) abort();
      }
    } else {
      random_key(rng, key);
      index_make_entry(&e, key, 0);
      index_find_ge(&e, &h);
      IndexEntry step{};
      index_next(&step, &h);
      index_prev(&step, &h);
    }
    if (sound) {
      index_flush(&h);
      Loaded now = check_file(path, duplicates);
      if (now.faults != 0 || now.model != model) abort();
    }
  }
  walk(&h, 3000);
  index_close(&h);
  if (sound) {
    Loaded after = check_file(path, duplicates);
    if (after.faults != 0 || after.model != model) abort();
  }
  return 0;
}
