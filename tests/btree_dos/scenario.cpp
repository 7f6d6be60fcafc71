/*
 * Puts one index through a fixed series of changes, searches and walks and prints what each gives,
 * so that two builds can be compared by their output and the file they leave. run_scenario makes
 * its own file, while change_scenario needs one that exists and allows duplicates. Both work
 * through the same static handle, so each open is paired with a close before the next. Sums and
 * hashes are uint32_t and wrap alike whether int has 16 or 32 bits.
 */
#include "scenario.h"

#include <stdint.h>
#include <stdio.h>

#include "btree/index.h"

namespace {

IndexHandle handle;

// Key i: 1 to 40 letters from a hash of i, so that no list of keys is kept.
void key_for(int32_t i, char* key) {
  // For i = 0, x is 12345 and 12345 % 40 is 25, so the key has 26 letters; the first comes out as
  // C.
  uint32_t x = (uint32_t)i * 2654435761u + 12345u;
  int length = 1 + (int)(x % 40);
  for (int n = 0; n < length; n++) {
    x = x * 1103515245u + 12345u;
    // Keys begin with A to F only, so a search for G lies past them all.
    key[n] = (char)('A' + (x >> 16) % (n == 0 ? 6 : 26));
  }
  key[length] = 0;
}

void walk(const char* name, int forward) {
  IndexEntry e;
  int32_t count = 0;
  uint32_t sum = 0;
  if (forward)
    index_before_first(&handle);
  else
    index_after_last(&handle);
  while ((forward ? index_next(&e, &handle) : index_prev(&e, &handle)) == 1) {
    count++;
    // Multiplying before adding makes the sum depend on the order of the entries, not just on
    // which ones come.
    sum = sum * 31u + (uint32_t)e.data;
    for (const char* p = e.key; *p; p++) sum = sum * 7u + (uint8_t)*p;
  }
  printf("%s %ld %lu\n", name, (long)count, (unsigned long)sum);
}

}  // namespace

void run_scenario(const char* path) {
  char key[INDEX_KEY_MAX + 1];
  IndexEntry e;
  index_create(path, &handle, 1);
  int32_t inserted = 0;
  for (int32_t i = 0; i < 600; i++) {
    key_for(i, key);
    index_make_entry(&e, key, i);
    inserted += index_insert(&e, &handle);
  }
  int32_t deleted = 0;
  for (int32_t i = 0; i < 600; i += 3) {
    key_for(i, key);
    index_make_entry(&e, key, i);
    // Equal keys are told apart by their data, so the entry carries the i it was inserted with.
    deleted += index_delete(&e, &handle);
  }
  printf("inserted %ld deleted %ld height %d\n", (long)inserted, (long)deleted, (int)handle.height);
  index_close(&handle);

  index_open(path, &handle, 1);
  walk("forward", 1);
  walk("back", 0);
  static const char* const sought[] = {"A", "BA", "CZZ", "F", "FZZZ", "G", "a"};
  for (const char* s : sought) {
    index_make_entry(&e, s, -1);
    int r = index_find_ge(&e, &handle);
    printf("find %s: %d %s %ld\n", s, r, e.key, (long)e.data);
  }
  printf("free %ld\n", (long)handle.free_head);
  index_close(&handle);

  // Each search again on a cache just emptied, so that every node it goes
  // through is read and checked for it; and keys that are there, found
  // exactly, wherever they lie in the tree.
  static const char* const cold[] = {"", "@", "A", "B", "BZ", "C", "D", "DA", "E", "F", "FZZZ", "G"};
  for (const char* s : cold) {
    index_open(path, &handle, 1);
    index_make_entry(&e, s, -1);
    int r = index_find_ge(&e, &handle);
    printf("cold find '%s': %d %s %ld\n", s, r, e.key, (long)e.data);
    index_close(&handle);
  }
  // Some steps land on multiples of 3, such as 75, whose own entries were deleted above.
  for (int32_t i = 1; i < 600; i += 37) {
    index_open(path, &handle, 1);
    key_for(i, key);
    index_make_entry(&e, key, -1);
    int r = index_find(&e, &handle);
    printf("cold exact %ld: %d %ld\n", (long)i, r, (long)e.data);
    index_close(&handle);
  }
}

void change_scenario(const char* path) {
  char key[INDEX_KEY_MAX + 1];
  IndexEntry e;
  index_open(path, &handle, 1);
  printf("height %d\n", (int)handle.height);
  walk("forward", 1);
  walk("back", 0);
  int32_t deleted = 0;
  int32_t inserted = 0;
  index_before_first(&handle);
  for (int32_t i = 0; index_next(&e, &handle) == 1; i++) {
    // i counts steps, not distinct entries: an equal key can come round again after a delete, so
    // 2,000 entries can give 500 deletes rather than 400.
    if (i % 5 == 0) {
      deleted += index_delete(&e, &handle);
      // The cursor stays at the deleted key's place.
    }
  }
  for (int32_t i = 0; i < 300; i++) {
    key_for(i, key);
    index_make_entry(&e, key, -i);
    inserted += index_insert(&e, &handle);
  }
  printf("deleted %ld inserted %ld height %d\n", (long)deleted, (long)inserted, (int)handle.height);
  index_close(&handle);
  index_open(path, &handle, 1);
  walk("forward", 1);
  walk("back", 0);
  printf("free %ld\n", (long)handle.free_head);
  index_close(&handle);
}
