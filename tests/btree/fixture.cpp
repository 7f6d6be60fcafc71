/*
 * Makes, reads and observes index files from outside the library, so that tests can hold its
 * results against raw bytes. The byte helpers share one layout on a file image in memory:
 * build_file places nodes through put_node, and node_at and the header getters read the same
 * offsets back. The walkers and check_faults go through the library's own calls instead. A fatal
 * path runs in a forked child whose output lands in temporary files, and I/O is logged through one
 * global observer, so a second IoLog would take over from the first.
 */
#include "fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "btree/check.h"
#include "btree/file_host.h"

namespace qvn::test {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qvnbtree-XXXXXX").string();
  // mkdtemp writes the unique name over the X's in place, so the buffer must be writable and holds
  // the result afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error_code remove_all reports a failure there instead of throwing, which inside a
  // destructor would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string key_of_size(const std::string& prefix, int size) {
  std::string key = prefix;
  // The 9 fixed bytes are child, data and the key's NUL: size 100 with prefix "K5" gives "K5" and
  // 89 dots. A size below 9 would turn into a huge size_t, and a prefix longer than size - 9 is
  // cut.
  key.resize(static_cast<size_t>(size - INDEX_ENTRY_FIXED), '.');
  return key;
}

IndexEntry make_entry(const std::string& key, int32_t data) {
  IndexEntry e;
  index_make_entry(&e, key.c_str(), data);
  return e;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> NodeView::keys() const {
  std::vector<std::string> k;
  for (const auto& e : entries) k.emplace_back(e.key);
  return k;
}

NodeView node_at(const std::vector<uint8_t>& file, int32_t position) {
  IndexNode raw{};
  // Negative positions are refused first: as a size_t, -1 plus the node size would wrap to a small
  // number and pass.
  if (position < 0 || static_cast<size_t>(position) + INDEX_NODE_SIZE > file.size())
    throw std::runtime_error("node outside the file");
  std::memcpy(&raw, file.data() + position, INDEX_NODE_SIZE);
  NodeView v;
  v.self_pos = raw.self_pos;
  v.used = raw.used;
  v.left_child = raw.left_child;
  int off = 0;
  // Entries are packed without a table of offsets, so the next start comes from the length of this
  // key: "SMITH" takes 5 + 9 = 14 bytes.
  while (off < raw.used && off < INDEX_KEY_AREA) {
    IndexEntry e{};
    size_t n = strnlen(reinterpret_cast<const char*>(raw.keys + off + 8), INDEX_KEY_AREA - off - 8);
    std::memcpy(&e, raw.keys + off, n + INDEX_ENTRY_FIXED);
    v.entries.push_back(e);
    off += static_cast<int>(n) + INDEX_ENTRY_FIXED;
  }
  return v;
}

// The root fills bytes 0 to 1023, then come 4 bytes of free list head and 2 of height. The image
// must reach that far.
int32_t free_head_of(const std::vector<uint8_t>& file) {
  int32_t v;
  std::memcpy(&v, file.data() + 1024, 4);
  return v;
}

int16_t height_of(const std::vector<uint8_t>& file) {
  int16_t v;
  std::memcpy(&v, file.data() + 1028, 2);
  return v;
}

void put_node(std::vector<uint8_t>& file, const RawNode& node) {
  IndexNode raw{};
  // The default is -3 because -1 is a real value here: it ends the free list in a freed node.
  raw.self_pos = node.self_pos == -3 ? node.position : node.self_pos;
  raw.left_child = node.left_child;
  int off = 0;
  for (const auto& e : node.entries) {
    std::memcpy(raw.keys + off, &e.child, 4);
    std::memcpy(raw.keys + off + 4, &e.data, 4);
    std::memcpy(raw.keys + off + 8, e.key.c_str(), e.key.size() + 1);
    off += static_cast<int>(e.key.size()) + INDEX_ENTRY_FIXED;
  }
  // A used of 0 or more is stored even when it contradicts the entries, which the malformed cases
  // need.
  raw.used = node.used >= 0 ? node.used : static_cast<int16_t>(off);
  size_t end = static_cast<size_t>(node.position) + INDEX_NODE_SIZE;
  if (file.size() < end) file.resize(end, 0);
  std::memcpy(file.data() + node.position, &raw, INDEX_NODE_SIZE);
}

std::vector<uint8_t> build_file(const std::vector<RawNode>& nodes, int16_t height, int32_t free_head) {
  std::vector<uint8_t> file(INDEX_HEADER_SIZE, 0);
  for (const auto& n : nodes) put_node(file, n);
  std::memcpy(file.data() + 1024, &free_head, 4);
  std::memcpy(file.data() + 1028, &height, 2);
  return file;
}

std::vector<std::string> keys_forward(IndexHandle* handle) {
  std::vector<std::string> keys;
  IndexEntry e{};
  index_before_first(handle);
  while (index_next(&e, handle) == 1) keys.emplace_back(e.key);
  return keys;
}

std::vector<std::string> keys_backward(IndexHandle* handle) {
  std::vector<std::string> keys;
  IndexEntry e{};
  index_after_last(handle);
  while (index_prev(&e, handle) == 1) keys.emplace_back(e.key);
  return keys;
}

std::vector<std::string> check_faults(const std::string& path, int duplicates) {
  std::vector<std::string> faults;
  auto problem = [](int32_t position, const char* message, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(std::to_string(position) + ": " + message);
  };
  int n = index_check(path.c_str(), duplicates, problem, nullptr, &faults);
  if (n < 0) faults.push_back("cannot open " + path);
  return faults;
}

namespace {

std::string slurp_fd(int fd) {
  std::string text;
  char buf[4096];
  // The child wrote through the same open file description, so the offset stands at the end of its
  // output.
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

int temp_fd() {
  char name[] = "/tmp/qvnbtree-out-XXXXXX";
  int fd = mkstemp(name);
  // Once unlinked, the file lives until its last descriptor closes, however the child ends.
  unlink(name);
  return fd;
}

std::vector<IoLog::Op>* active_log;

void record(char op, int16_t, int32_t position, int32_t count) {
  if (active_log) active_log->push_back({op, position, count});
}

}  // namespace

ChildResult run_in_child(const std::function<void()>& body) {
  int out = temp_fd();
  int err = temp_fd();
  // Text still buffered at the fork would be copied into the child and come out in its captured
  // output too.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    body();
    std::fflush(stdout);
    // _exit skips the exit handlers and static destructors inherited from the parent, and also
    // stdio's flush, hence the fflush before it.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildResult r;
  // Death by a signal gives -1, so a crash can't pass for the report's exit status 1.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp_fd(out);
  r.err = slurp_fd(err);
  close(out);
  close(err);
  return r;
}

IoLog::IoLog() {
  active_log = &ops_;
  index_io_observer = record;
}

IoLog::~IoLog() {
  index_io_observer = nullptr;
  active_log = nullptr;
}

std::vector<IoLog::Op> IoLog::writes() const {
  std::vector<Op> w;
  for (const auto& o : ops_)
    if (o.op == 'w') w.push_back(o);
  return w;
}

std::vector<IoLog::Op> IoLog::reads() const {
  std::vector<Op> r;
  for (const auto& o : ops_)
    if (o.op == 'r') r.push_back(o);
  return r;
}

}  // namespace qvn::test
