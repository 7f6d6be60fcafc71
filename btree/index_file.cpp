// Index files: the fatal report, the file wrappers, the lifecycle of an
// open index and the allocation of nodes.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "btree/file_io.h"
#include "btree/index.h"
#include "btree/index_internal.h"
#if __STDC_HOSTED__
#include "btree/index_offsets.h"
#endif

static void exit_program(int status) { exit(status); }

void (*index_fatal_exit)(int status) = exit_program;
void (*index_before_report)(void) = 0;

static const char* const file_messages[3] = {
    "ERROR - CANNOT OPEN/CLOSE FILE",
    "ERROR WHILE READING FILE",
    "ERROR WHILE WRITING FILE",
};

void report_file_error(int message, int32_t position) {
  if (message < INDEX_MSG_OPEN || message > INDEX_MSG_WRITE) message = INDEX_MSG_READ;
  if (index_before_report) index_before_report();
  printf("\n  %s - Record Number %ld\n", file_messages[message], (long)position);
  file_print_error("error");
  index_fatal_exit(1);
  exit(1);
}

void report_broken_node(int32_t position) {
  // No system call failed; the error line says what is wrong with the data.
  errno = EINVAL;
  report_file_error(INDEX_MSG_READ, position);
}

int16_t open_or_fail(const char* name) {
  int16_t fd = file_open_rw(name);
  if (fd < 1) report_file_error(INDEX_MSG_OPEN, 0);
  return fd;
}

int16_t create_or_fail(const char* name) {
  // Handle 0 would read as "no file" in the cache slots, so it counts as a
  // failure here too; DOS and the host only hand it out when stdin is closed.
  int16_t fd = file_create(name);
  if (fd < 1) report_file_error(INDEX_MSG_OPEN, 0);
  return fd;
}

void close_or_fail(int16_t fd) {
  if (file_close(fd) < 0) report_file_error(INDEX_MSG_WRITE, 0);
}

void read_at(int32_t position, void* buffer, int16_t count) {
  int16_t fd = current_index->fd;
#if QVN_INDEX_QUICK
  if (position < 0) report_file_error(INDEX_MSG_READ, position);
  int32_t n = file_read_at(fd, position, buffer, count);
#else
  if (position < 0 || file_seek(fd, position) != position) report_file_error(INDEX_MSG_READ, position);
  int32_t n = file_read(fd, buffer, count);
#endif
  if (n != count) {
    // A short read fails no system call, so errno would still hold
    // whatever came before (often nothing, "Success"): the error line
    // must say that the data was not there.
    if (n >= 0) errno = EIO;
    report_file_error(INDEX_MSG_READ, position);
  }
}

void write_at(int16_t fd, int32_t position, const void* buffer, int16_t count) {
  if (position < 0 || file_seek(fd, position) != position) report_file_error(INDEX_MSG_WRITE, position);
  int32_t n = file_write(fd, buffer, count);
  if (n != count) {
    // A short write is a full disk; no call failed to say so.
    if (n >= 0) errno = ENOSPC;
    report_file_error(INDEX_MSG_WRITE, position);
  }
}

// The bytes past `used` are zeroed before a node goes out, so that the same
// tree always makes the same file.
void write_node(int16_t fd, int32_t position, IndexNode* node, int16_t count) {
  if (node->used >= 0 && node->used < INDEX_KEY_AREA) memset(node->keys + node->used, 0, INDEX_KEY_AREA - node->used);
  write_at(fd, position, node, count);
}

static void write_header(IndexHandle* handle) { write_node(handle->fd, 0, &handle->root, INDEX_HEADER_SIZE); }

// Gives the offset of the root's last entry.
static int16_t check_header(IndexHandle* handle) {
  if (handle->height < 1 || handle->height > INDEX_MAX_LEVELS) report_broken_node(0);
  int16_t last;
  if (!node_image_sound(&handle->root, &last)) report_broken_node(0);
  if ((handle->root.left_child == INDEX_NO_NODE) != (handle->height == 1)) report_broken_node(0);
#if __STDC_HOSTED__
  offsets_keep(&handle->root, 0);
#endif
  return last;
}

static void start_cache() {
  if (!cache_ready) {
    cache_init();
    cache_ready = 1;
  }
}

static int open_existing(const char* name, IndexHandle* handle, int duplicates,
                         int16_t (*open_file)(const char* name)) {
  nav_forget();
  current_index = handle;
  handle->fd = 0;
  int16_t fd = open_file(name);
  if (fd < 1) report_file_error(INDEX_MSG_OPEN, 0);
  handle->fd = fd;
  handle->root_dirty = 0;
  handle->duplicates = duplicates ? 1 : 0;
  read_at(0, &handle->root, INDEX_HEADER_SIZE);
  int16_t root_last = check_header(handle);
  start_cache();
  nav_remember_end(0, &handle->root, root_last);
  index_before_first(handle);
  return 1;
}

int index_open(const char* name, IndexHandle* handle, int duplicates) {
  return open_existing(name, handle, duplicates, file_open_rw);
}

int index_open_read(const char* name, IndexHandle* handle, int duplicates) {
  return open_existing(name, handle, duplicates, file_open_ro);
}

int index_create(const char* name, IndexHandle* handle, int duplicates) {
  nav_forget();
  current_index = handle;
  handle->fd = 0;
  handle->fd = create_or_fail(name);
  handle->duplicates = duplicates ? 1 : 0;
  handle->root_dirty = 0;
  handle->height = 1;
  handle->free_head = INDEX_NO_NODE;
  handle->level = 0;
  handle->path[0].node_pos = 0;
  handle->path[0].offset = -1;
  memset(&handle->root, 0, sizeof handle->root);
  handle->root.self_pos = 0;
  handle->root.used = 0;
  handle->root.left_child = INDEX_NO_NODE;
  write_header(handle);
  start_cache();
  index_before_first(handle);
  return 1;
}

void index_flush(IndexHandle* handle) {
  current_index = handle;
  if (handle->root_dirty) {
    write_header(handle);
    handle->root_dirty = 0;
  }
  for (int i = 0; i < INDEX_CACHE_SLOTS; i++) {
    CacheSlot* slot = &node_cache[i];
    if (slot->fd == handle->fd && slot->dirty && slot->node.self_pos != INDEX_NO_NODE) {
      write_node(slot->fd, slot->node.self_pos, &slot->node, INDEX_NODE_SIZE);
      slot->dirty = 0;
    }
  }
}

int index_close(IndexHandle* handle) {
  index_flush(handle);
  cache_forget(handle);
  int16_t fd = handle->fd;
  handle->fd = 0;
  close_or_fail(fd);
  return 1;
}

void index_abandon(IndexHandle* handle) {
  nav_forget();
  if (cache_ready && handle->fd > 0) cache_forget(handle);
  if (handle->fd > 0) file_close(handle->fd);
  handle->fd = 0;
  handle->root_dirty = 0;
}

int32_t node_alloc() {
  IndexHandle* h = current_index;
  if (h->free_head == INDEX_NO_NODE) {
    // Without the file's length there is no place for the node that is
    // about to be written: a write error, with no position to name.
    int32_t length = file_length(h->fd);
    if (length < INDEX_HEADER_SIZE || length > INT32_MAX - INDEX_NODE_SIZE) report_file_error(INDEX_MSG_WRITE, 0);
    return length;
  }
  int32_t position = h->free_head;
  if (position < INDEX_HEADER_SIZE) report_broken_node(position);
    // A free node is marked -2: anything else on the free list is a live node
    // (or none at all), and handing it out would overwrite it.
#pragma pack(push, 1)
  struct {
    int32_t self_pos;
    int16_t used;
    int32_t left_child;
  } head;
#pragma pack(pop)
  read_at(position, &head, sizeof head);
  if (head.left_child != INDEX_FREE_MARK) report_broken_node(position);
  for (int i = 0; i < INDEX_CACHE_SLOTS; i++)
    if (node_cache[i].fd == h->fd && node_cache[i].node.self_pos == position) report_broken_node(position);
  h->free_head = head.self_pos;
  h->root_dirty = 1;
  return position;
}

void node_free(int32_t position, IndexNode* node) {
  nav_forget();
  IndexHandle* h = current_index;
  node->left_child = INDEX_FREE_MARK;
  node->self_pos = h->free_head;
  write_node(h->fd, position, node, INDEX_NODE_SIZE);
  h->free_head = position;
  h->root_dirty = 1;
}
