// The cursor of an open index: stepping through the entries in key order
// and searching for a key.
#include <string.h>

#include "btree/file_io.h"
#include "btree/index.h"
#include "btree/index_internal.h"
#if __STDC_HOSTED__
#include "btree/index_offsets.h"
#endif

void go_level(int depth, int32_t position) { fetch_level(depth, position, 0); }

void fetch_level(int depth, int32_t position, int allow_empty) {
  IndexHandle* h = current_index;
  if (depth == 0) {
    current_node = &h->root;
    h->path[0].node_pos = 0;
    return;
  }
  // Every leaf lies height - 1 levels down: a deeper step is a loop of
  // child positions, and the path holds no more than 8 levels anyway.
  if (depth >= h->height || depth >= INDEX_MAX_LEVELS) report_broken_node(position);
  get_node(position);
  if ((current_node->left_child == INDEX_NO_NODE) != (depth == h->height - 1)) report_broken_node(position);
  if (current_node->used == 0 && !allow_empty) report_broken_node(position);
  h->path[depth].node_pos = current_node->self_pos;
}

static void set_offset(int16_t offset) { current_index->path[current_index->level].offset = offset; }

int16_t next_offset(int16_t offset) {
  int16_t result;
  if (offset == -1)
    result = 0;
  else if (offset >= 0 && offset < current_node->used)
    result = (int16_t)(offset + sound_entry_size(current_node, offset));
  else
    result = current_node->used;
  set_offset(result);
  return result;
}

int16_t find_prev_offset(const IndexNode* node, int16_t limit) {
  int16_t last = -1;
  int16_t offset = 0;
  int16_t end = node->used < limit ? node->used : limit;
  while (offset < end) {
    last = offset;
    offset = (int16_t)(offset + sound_entry_size(node, offset));
  }
  return last;
}

int16_t prev_offset(int16_t limit) {
  int16_t result = find_prev_offset(current_node, limit);
  set_offset(result);
  return result;
}

// The offsets of the last entries of the nodes that the walks to the end of
// the index went through lately (the rightmost path of a tree of up to four
// levels): End is index_after_last, which walks each of them to its end,
// and then index_prev, which would walk the leaf again. A node is known by
// file, position and used; every edit of a node and every open and close
// forget them all, so they never outlive what they describe.
enum { REMEMBERED_ENDS = 4 };
static struct {
  int16_t fd;
  int16_t used;
  int32_t position;
  int16_t last;
} remembered[REMEMBERED_ENDS];
static int16_t remembered_next;
static int16_t remembered_count;

// The entry offsets of the node that index_prev last stepped back in: a
// walk back through a node would otherwise walk it from its start at every
// step. Known and forgotten as the ends above.
static int16_t walked_offsets[INDEX_KEY_AREA / INDEX_ENTRY_FIXED + 1];
static int16_t walked_count;
static int16_t walked_hint;
static int16_t walked_size;  // of the entry that the last step back reached
static int16_t walked_fd;
static int16_t walked_used;
static int32_t walked_position = INDEX_NO_NODE;

#if __STDC_HOSTED__
void nav_forget_walks() {
  remembered_count = 0;
  remembered_next = 0;
  walked_position = INDEX_NO_NODE;
}

void nav_forget_node(const IndexNode* node) {
  nav_forget_walks();
  offsets_forget(node);
}

void nav_forget() {
  nav_forget_walks();
  offsets_forget_all();
}
#else
void nav_forget() {
  remembered_count = 0;
  remembered_next = 0;
  walked_position = INDEX_NO_NODE;
}
#endif

// step_back(offset) for index_prev, through the offsets of the node walked.
static int16_t step_back_walked(int16_t offset) {
  IndexNode* node = current_node;
  int32_t position = node_position(node);
  if (offset <= 0) return step_back(offset);
  if (position != walked_position || node->used != walked_used || current_index->fd != walked_fd) {
    int16_t n = 0;
    for (int16_t o = 0; o < node->used; o = (int16_t)(o + sound_entry_size(node, o))) walked_offsets[n++] = o;
    walked_count = n;
    walked_hint = n;
    walked_fd = current_index->fd;
    walked_used = node->used;
    walked_position = position;
  }
  // Stepping back goes down the table one place a step.
  int16_t i = walked_hint;
  if (!(i > 0 && i <= walked_count && (i == walked_count ? node->used : walked_offsets[i]) >= offset &&
        walked_offsets[i - 1] < offset)) {
    i = 0;
    while (i < walked_count && walked_offsets[i] < offset) i++;
  }
  walked_hint = (int16_t)(i - 1);
  walked_size = (int16_t)((i < walked_count ? walked_offsets[i] : node->used) - walked_offsets[i - 1]);
  int16_t result = walked_offsets[i - 1];
  current_index->path[current_index->level].offset = result;
  return result;
}

static void remember_end(int16_t fd, int32_t position, int16_t used, int16_t last) {
  int i = remembered_next;
  remembered_next = (int16_t)((remembered_next + 1) % REMEMBERED_ENDS);
  if (remembered_count < REMEMBERED_ENDS) remembered_count++;
  remembered[i].fd = fd;
  remembered[i].used = used;
  remembered[i].position = position;
  remembered[i].last = last;
}

void nav_remember_end(int32_t position, const IndexNode* node, int16_t last) {
  remember_end(current_index->fd, position, node->used, last);
}

// last_offset() through what is remembered.
static int16_t end_offset() {
  IndexNode* node = current_node;
  // node_position without the call: End passes here at every level.
  int32_t position = node == &current_index->root ? 0 : node->self_pos;
  int16_t fd = current_index->fd;
  for (int i = 0; i < remembered_count; i++) {
    if (remembered[i].position == position && remembered[i].used == node->used && remembered[i].fd == fd) {
      current_index->path[current_index->level].offset = remembered[i].last;
      return remembered[i].last;
    }
  }
  int16_t last = last_offset();
  remember_end(fd, position, node->used, last);
  return last;
}

int16_t last_offset() { return prev_offset(current_node->used); }

int16_t step_back(int16_t offset) {
  if (offset > 0) return prev_offset(offset);
  set_offset(-1);
  return -1;
}

#if !__STDC_HOSTED__
// node_search's walk on DOS, where a letter jump passes some forty keys:
// a key whose first byte is smaller than the sought one's is passed over
// with one scan for its NUL, and only keys that begin alike are compared
// further. AL is 0 for the scans. Gives the address of the entry where the
// walk stopped (end when every key was smaller), the last entry passed over
// (0 when none) and the last comparison, as node_search gives it.
__attribute__((noinline)) static const uint8_t* walk_search(const uint8_t* keys, const uint8_t* end,
                                                             const uint8_t* sought, const uint8_t** passed,
                                                             int16_t* comparison) {
  uint16_t si = (uint16_t)(uintptr_t)keys, last = 0, result = 1;
  __asm__ volatile(
      "xorb %%al, %%al\n\t"
      "movb (%%bx), %%ah\n\t"
      "jmp 1f\n"
      // A smaller key: pass over it.
      "3:\n\t"
      "movw %%si, %[last]\n\t"
      "leaw 8(%%si), %%di\n\t"
      "movw $100, %%cx\n\t"
      "repne scasb\n\t"
      "movw %%di, %%si\n"
      "1:\n\t"
      "cmpw %%dx, %%si\n\t"
      "jae 9f\n\t"
      "cmpb %%ah, 8(%%si)\n\t"
      "jb 3b\n\t"
      "ja 7f\n\t"
      "testb %%ah, %%ah\n\t"
      "jz 6f\n\t"
      // The first bytes are alike: compare the rest.
      "pushw %%si\n\t"
      "leaw 9(%%si), %%di\n\t"
      "movw %%bx, %%si\n\t"
      "incw %%si\n"
      "2:\n\t"
      "lodsb\n\t"
      "movb (%%di), %%cl\n\t"
      "incw %%di\n\t"
      "cmpb %%cl, %%al\n\t"
      "jne 4f\n\t"
      "testb %%al, %%al\n\t"
      "jnz 2b\n\t"
      "popw %%si\n\t"
      "jmp 6f\n"
      "4:\n\t"
      "popw %%si\n\t"
      "movb %%al, %%ch\n\t"
      "xorb %%al, %%al\n\t"
      "cmpb %%cl, %%ch\n\t"
      "ja 3b\n\t"
      "jmp 8f\n"
      // Equal keys.
      "6:\n\t"
      "movw $0, %[result]\n\t"
      "jmp 9f\n"
      // The sought key is the smaller one.
      "7:\n"
      "8:\n\t"
      "movw $-1, %[result]\n"
      "9:"
      : "+S"(si), [last] "+m"(last), [result] "+m"(result)
      : "d"((uint16_t)(uintptr_t)end), "b"((uint16_t)(uintptr_t)sought)
      : "eax", "ecx", "edi", "cc", "memory");
  *passed = (const uint8_t*)(uintptr_t)last;
  *comparison = (int16_t)result;
  return (const uint8_t*)(uintptr_t)si;
}
#endif

// Where the last node_search stopped: its first entry not below the
// sought key, or the node's used size when every entry was below it.
static int16_t search_stop;

int node_search(const IndexEntry* entry, int16_t* match, int16_t* before) {
  const uint8_t* keys = current_node->keys;
  const uint8_t* sought = reinterpret_cast<const uint8_t*>(entry->key);
  int16_t used = current_node->used;
#if !__STDC_HOSTED__
  const uint8_t* last;
  int16_t comparison;
  const uint8_t* from = keys;
#if QVN_INDEX_QUICK
  if (search_start_node == current_node && search_start) from = (const uint8_t*)(uintptr_t)search_start;
  search_start_node = 0;
#endif
  int16_t offset = (int16_t)(walk_search(from, keys + used, sought, &last, &comparison) - keys);
  int16_t passed = last ? (int16_t)(last - keys) : (int16_t)-1;
#else
  int16_t offset = 0;
  int16_t passed = -1;
  int comparison = 1;
  const EntryOffsets* table = offsets_of(current_node);
  if (!table) table = offsets_walk(current_node);
  if (table) {
    // The offsets are known, and the first four bytes of each key as a
    // number: only keys that begin as the sought one does are compared
    // further.
    const uint32_t sought_prefix = key_prefix(sought);
    const int sought_ends = sought[0] == 0 || sought[1] == 0 || sought[2] == 0 || sought[3] == 0;
    offset = used;
    for (int16_t i = 0; i < table->count; i++) {
      const uint32_t prefix = table->prefix[i];
      if (prefix < sought_prefix) {
        comparison = 1;
        passed = table->at[i];
        continue;
      }
      if (prefix > sought_prefix) {
        comparison = -1;
        offset = table->at[i];
        break;
      }
      if (sought_ends) {
        comparison = 0;
        offset = table->at[i];
        break;
      }
      // Four equal bytes and no NUL among them, in either key.
      const uint8_t* a = sought + 4;
      const uint8_t* k = keys + table->at[i] + 8 + 4;
      while (*a != 0 && *a == *k) {
        a++;
        k++;
      }
      comparison = (int)*a - (int)*k;
      if (comparison <= 0) {
        offset = table->at[i];
        break;
      }
      passed = table->at[i];
    }
  } else {
    // The comparison and the step to the next entry share one pass over
    // each key: the rest of a smaller key is skipped from where the two
    // keys part, as sound_entry_size would.
    while (offset < used) {
      const uint8_t* a = sought;
      const uint8_t* k = keys + offset + 8;
      while (*a != 0 && *a == *k) {
        a++;
        k++;
      }
      comparison = (int)*a - (int)*k;
      if (comparison <= 0) break;
      if (*k != 0) k = find_nul(k, INDEX_KEY_MAX + 1);
      passed = offset;
      offset = (int16_t)(k + 1 - keys);
    }
  }
#endif
  search_stop = offset;
  *before = passed;
  *match = comparison == 0 ? offset : passed;
  set_offset(*match);
  return comparison;
}

static void copy_cursor_entry(IndexEntry* entry) {
  int16_t offset = current_index->path[current_index->level].offset;
  memcpy(entry, current_node->keys + offset, sound_entry_size(current_node, offset));
}

int index_before_first(IndexHandle* handle) {
  current_index = handle;
  current_node = &handle->root;
  handle->level = 0;
  handle->path[0].node_pos = 0;
  handle->path[0].offset = -1;
  while (current_node->left_child != INDEX_NO_NODE) {
    handle->level++;
    go_level(handle->level, current_node->left_child);
    handle->path[handle->level].offset = -1;
  }
  return 1;
}

int index_after_last(IndexHandle* handle) {
  current_index = handle;
  current_node = &handle->root;
  handle->level = 0;
  handle->path[0].node_pos = 0;
  if (handle->root.used > 0) {
    for (;;) {
      int16_t o = end_offset();
      int32_t child = sound_child(current_node, o);
      if (child == INDEX_NO_NODE) break;
      handle->level++;
      go_level(handle->level, child);
    }
  }
  handle->path[handle->level].offset = current_node->used;
  return 1;
}

// The subtree that lies between the cursor's place in the current node and
// the entry after it.
static int32_t subtree_after(int16_t o) {
  if (o == -1) return current_node->left_child;
  if (o >= current_node->used) return INDEX_NO_NODE;
  return sound_child(current_node, o);
}

int index_next(IndexEntry* entry, IndexHandle* handle) {
  current_index = handle;
  go_level(handle->level, handle->path[handle->level].node_pos);
  int32_t sub = subtree_after(handle->path[handle->level].offset);
  while (sub != INDEX_NO_NODE) {
    handle->level++;
    go_level(handle->level, sub);
    handle->path[handle->level].offset = -1;
    sub = current_node->left_child;
  }
  next_offset(handle->path[handle->level].offset);
  while (handle->path[handle->level].offset >= current_node->used) {
    if (handle->level == 0) {
      index_after_last(handle);
      return INDEX_END;
    }
    handle->level--;
    go_level(handle->level, handle->path[handle->level].node_pos);
    next_offset(handle->path[handle->level].offset);
  }
  copy_cursor_entry(entry);
  return 1;
}

int index_prev(IndexEntry* entry, IndexHandle* handle) {
  current_index = handle;
  go_level(handle->level, handle->path[handle->level].node_pos);
  int16_t o = handle->path[handle->level].offset;
  int walked = o > 0 && o < current_node->used;
  o = o >= current_node->used ? end_offset() : step_back_walked(o);
  int32_t sub = o == -1 ? current_node->left_child : sound_child(current_node, o);
  if (walked && sub == INDEX_NO_NODE) {
    // Within a leaf: the table of the walk gives the entry's size.
    memcpy(entry, current_node->keys + o, walked_size);
    return 1;
  }
  while (sub != INDEX_NO_NODE) {
    handle->level++;
    go_level(handle->level, sub);
    o = last_offset();
    sub = sound_child(current_node, o);
  }
  if (handle->path[handle->level].offset == -1) {
    do {
      if (handle->level == 0) {
        index_before_first(handle);
        return INDEX_END;
      }
      handle->level--;
    } while (handle->path[handle->level].offset == -1);
    go_level(handle->level, handle->path[handle->level].node_pos);
  }
  copy_cursor_entry(entry);
  return 1;
}

static int search_levels(IndexEntry* entry, IndexHandle* handle, int exact) {
  seal_key(entry);
  int32_t position = 0;
  int depth = 0;
  int found = 0;
  int saved = 0;
  int32_t saved_position = 0;
  int saved_depth = 0;
  int16_t saved_match = -1;
  while (position != INDEX_NO_NODE) {
    handle->level = (int16_t)depth;
    go_level(depth, position);
    int16_t match;
    int16_t before;
    int comparison = node_search(entry, &match, &before);
    int matched = comparison == 0;
    if (matched) found = 1;
    if (matched && exact && !handle->duplicates) return 1;
    if (matched && handle->duplicates) {
      saved = 1;
      saved_position = position;
      saved_depth = depth;
      saved_match = match;
      match = before;
    }
    position = match == -1 ? current_node->left_child : sound_child(current_node, match);
    handle->path[depth].offset = match;
    depth++;
  }
  if (exact && saved) {
    handle->level = (int16_t)saved_depth;
    go_level(saved_depth, saved_position);
    handle->path[saved_depth].offset = saved_match;
  }
  return found;
}

int index_search(IndexEntry* entry, IndexHandle* handle, int exact) {
  current_index = handle;
#if QVN_INDEX_QUICK
  // Only the nodes this search reads get a head start.
  search_start_node = 0;
  search_first_byte = (uint8_t)entry->key[0];
  int found = search_levels(entry, handle, exact);
  search_first_byte = 0;
  return found;
#else
  return search_levels(entry, handle, exact);
#endif
}

int index_find(IndexEntry* entry, IndexHandle* handle) {
  int found = index_search(entry, handle, 1);
  if (found) copy_cursor_entry(entry);
  return found;
}

int index_find_ge(IndexEntry* entry, IndexHandle* handle) {
  if (index_search(entry, handle, 1)) {
    copy_cursor_entry(entry);
    return 1;
  }
  // A search that finds nothing ends in a leaf, before the entry where its
  // walk stopped; when that entry is in the leaf, it is the next one.
  if (search_stop < current_node->used) {
    set_offset(search_stop);
    copy_cursor_entry(entry);
    return 0;
  }
  return index_next(entry, handle) == INDEX_END ? INDEX_END : 0;
}

int32_t entry_bound() {
  // Every node holds at most 1014 / 9 entries, and the file at most
  // length / 1024 nodes besides the root.
  int32_t length = file_length(current_index->fd);
  if (length < 0) return INT32_MAX;
  return (length / INDEX_NODE_SIZE + 1) * (INDEX_KEY_AREA / INDEX_ENTRY_FIXED + 1);
}

int index_locate(IndexEntry* entry, IndexHandle* handle) {
  IndexEntry work;
  seal_key(entry);
  memcpy(&work, entry, sizeof work);
  int found = index_find(&work, handle);
  if (found && handle->duplicates) {
    // A tree whose nodes share children repeats its entries; a run of
    // equal keys longer than the file can hold means that.
    int32_t steps = 0;
    int32_t bound = 0;
    while (work.data != entry->data) {
      if (index_next(&work, handle) == INDEX_END || key_compare(work.key, entry->key) != 0) return 0;
      if (++steps > 1000) {
        if (bound == 0) bound = entry_bound();
        if (steps > bound) report_broken_node(node_position(current_node));
      }
    }
  }
  memcpy(entry, &work, sizeof work);
  return found;
}
