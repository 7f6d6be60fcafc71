// Helpers for the index library's tests: scratch files, entries of a chosen
// size, raw views of the file, hand-made trees, and a child process that
// runs a fatal path and gives back its output and status.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "btree/index.h"

namespace qvn::test {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// A key of `size` - 9 bytes that starts with `prefix` and is padded with
// '.', so that its entry is exactly `size` bytes.
std::string key_of_size(const std::string& prefix, int size);
IndexEntry make_entry(const std::string& key, int32_t data = 0);

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

struct NodeView {
  int32_t self_pos = 0;
  int16_t used = 0;
  int32_t left_child = 0;
  std::vector<IndexEntry> entries;
  std::vector<std::string> keys() const;
};
// The node at position in the file's bytes (the root at 0).
NodeView node_at(const std::vector<uint8_t>& file, int32_t position);
int32_t free_head_of(const std::vector<uint8_t>& file);
int16_t height_of(const std::vector<uint8_t>& file);

// A tree written by hand, node by node, to make files of any shape.
struct RawEntry {
  int32_t child;
  int32_t data;
  std::string key;
};
struct RawNode {
  int32_t position;  // 0 = the root
  int32_t left_child;
  std::vector<RawEntry> entries;
  int16_t used = -1;      // -1: the entries' total
  int32_t self_pos = -3;  // -3: the node's position
};
std::vector<uint8_t> build_file(const std::vector<RawNode>& nodes, int16_t height, int32_t free_head = -1);
// Puts the raw bytes of a node into a file image, growing it as needed.
void put_node(std::vector<uint8_t>& file, const RawNode& node);

// Every entry's key, in order, walking forward or back with the cursor.
std::vector<std::string> keys_forward(IndexHandle* handle);
std::vector<std::string> keys_backward(IndexHandle* handle);

// The checker's faults for a file; empty when it is sound.
std::vector<std::string> check_faults(const std::string& path, int duplicates);

struct ChildResult {
  int exit_code = -1;  // -1: did not exit normally
  std::string out;
  std::string err;
};
// Runs body in a child process with standard output and error captured.
ChildResult run_in_child(const std::function<void()>& body);

// Every read and write that reaches the system while it lives.
class IoLog {
 public:
  struct Op {
    char op;
    int32_t position;
    int32_t count;
    bool operator==(const Op&) const = default;
  };
  IoLog();
  ~IoLog();
  IoLog(const IoLog&) = delete;
  IoLog& operator=(const IoLog&) = delete;
  const std::vector<Op>& ops() const { return ops_; }
  std::vector<Op> writes() const;
  std::vector<Op> reads() const;
  void clear() { ops_.clear(); }

 private:
  std::vector<Op> ops_;
};

}  // namespace qvn::test
