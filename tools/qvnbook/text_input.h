// The text of an input file, read in blocks and handed on in UTF-8, so that
// an import never holds the whole file.
//
// The encoding is, in this order: the one --charset names (any name iconv
// knows: cp1252, latin1, cp850, utf-16, ...); UTF-16LE or UTF-16BE when
// the file begins with its byte order mark; else UTF-8, with or without its
// byte order mark. A DOS end-of-file mark (Ctrl-Z) at the very end is
// dropped.
#ifndef QVN_TOOLS_QVNBOOK_TEXT_INPUT_H
#define QVN_TOOLS_QVNBOOK_TEXT_INPUT_H

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvnbook {

class TextInput {
 public:
  // A file, or (for tests and small texts) bytes held in memory. Throws
  // BookError when the file cannot be read, UsageError for a --charset that
  // iconv does not know.
  static TextInput open_file(const std::filesystem::path& path, std::optional<std::string> charset);
  static TextInput from_bytes(std::string bytes, std::optional<std::string> charset = std::nullopt);

  TextInput(TextInput&&) noexcept;
  TextInput& operator=(TextInput&&) noexcept;
  ~TextInput();

  // The first decoded bytes (up to one block), to tell the format by.
  std::string_view start();
  // True when the bytes are converted from another encoding; false when
  // they are the file's own bytes (UTF-8 or meant to be).
  bool converted() const;
  // Whether the file's own bytes are checked to be UTF-8: a CSV's are; a
  // vCard's are checked value by value, as version 2.1 names a character
  // set for each. Set before the first block is taken.
  void check_utf8(bool check);

  // The next block, empty at the end. A fault throws BookError naming the
  // line: bytes that are not UTF-8 (with a hint at --charset) or not of
  // the named encoding.
  std::string_view next_block();

 private:
  struct State;
  explicit TextInput(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Bytes of a named character set in UTF-8; nullopt when iconv does not know
// the name or the bytes are not of that set.
std::optional<std::string> to_utf8(std::string_view bytes, const std::string& charset);

// The bytes that end a run of CharStream::take_until.
class StopBytes {
 public:
  explicit StopBytes(std::string_view bytes) {
    for (char c : bytes) stop_[static_cast<unsigned char>(c)] = true;
  }
  bool operator()(char c) const { return stop_[static_cast<unsigned char>(c)]; }

 private:
  bool stop_[256] = {};
};

// Characters of a TextInput one at a time, with fast runs up to a stop byte.
class CharStream {
 public:
  explicit CharStream(TextInput& input) : input_(input) {}
  // The next byte as 0-255, or -1 at the end.
  int peek() {
    if (pos_ == block_.size() && !refill()) return -1;
    return static_cast<unsigned char>(block_[pos_]);
  }
  int get() {
    const int c = peek();
    if (c >= 0) ++pos_;
    return c;
  }
  // Appends the bytes before the first of the stop bytes (or the end) to out
  // and leaves the stop byte next.
  void take_until(std::string& out, const StopBytes& stops);

 private:
  bool refill();
  TextInput& input_;
  std::string_view block_;
  std::size_t pos_ = 0;
};

}  // namespace qvnbook

#endif
