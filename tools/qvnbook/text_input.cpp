#include "tools/qvnbook/text_input.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <variant>

#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/cp437.h"
#include "tools/qvnbook/host_file.h"

namespace qvnbook {
namespace {

constexpr std::size_t kBlock = 1 << 16;

struct MemoryBytes {
  std::string bytes;
  std::size_t pos = 0;
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return s;
}

bool names_utf8(const std::string& name) {
  const std::string n = lower(name);
  return n == "utf8" || n == "utf-8";
}

// The length of an incomplete UTF-8 sequence at the end of the bytes, so
// that a character is never cut between two blocks.
std::size_t incomplete_tail(std::string_view bytes) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
    const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

}  // namespace

struct TextInput::State {
  std::variant<InputFile, MemoryBytes> source;
  std::string encoding;  // empty: the file's own bytes
  iconv_t converter = reinterpret_cast<iconv_t>(-1);
  bool check = true;
  bool at_end = false;
  std::string raw;      // bytes read but not yet converted
  std::string pending;  // decoded bytes not yet handed on
  std::string held;     // Ctrl-Z bytes that may end the file
  std::string block;    // what next_block handed on last
  std::size_t lines = 1;

  explicit State(std::variant<InputFile, MemoryBytes> s) : source(std::move(s)) {}
  ~State() {
    if (converter != reinterpret_cast<iconv_t>(-1)) iconv_close(converter);
  }

  bool read_raw() {
    if (at_end) return false;
    const std::size_t old = raw.size();
    raw.resize(old + kBlock);
    std::size_t n = 0;
    if (auto* file = std::get_if<InputFile>(&source)) {
      n = file->read(raw.data() + old, kBlock);
    } else {
      auto& memory = std::get<MemoryBytes>(source);
      n = std::min(kBlock, memory.bytes.size() - memory.pos);
      std::copy_n(memory.bytes.data() + memory.pos, n, raw.data() + old);
      memory.pos += n;
    }
    raw.resize(old + n);
    if (n == 0) at_end = true;
    return n > 0;
  }

  void open_converter(const std::string& name) {
    converter = iconv_open("UTF-8", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
      throw UsageError("--charset: iconv does not know the character set \"" + name + "\" (iconv -l lists them)");
    }
    encoding = name;
  }

  void choose_encoding(const std::optional<std::string>& charset) {
    while (raw.size() < 3 && read_raw()) {
    }
    if (charset && !names_utf8(*charset)) {
      open_converter(*charset);
      return;
    }
    const std::string_view start(raw);
    if (start.starts_with("\xEF\xBB\xBF")) {
      raw.erase(0, 3);
    } else if (!charset && start.starts_with("\xFF\xFE")) {
      raw.erase(0, 2);
      open_converter("UTF-16LE");
    } else if (!charset && start.starts_with("\xFE\xFF")) {
      raw.erase(0, 2);
      open_converter("UTF-16BE");
    }
  }

  [[noreturn]] void fault(std::string_view decoded, std::size_t at) const {
    const std::size_t line = lines + static_cast<std::size_t>(std::count(decoded.begin(), decoded.begin() + at, '\n'));
    if (encoding.empty()) {
      throw BookError("line " + std::to_string(line) +
                      ": not valid UTF-8; give the file's character set with --charset: cp1252 for most "
                      "Windows programs, latin1 for ISO 8859-1, cp437 for DOS");
    }
    throw BookError("line " + std::to_string(line) + ": a byte that is not " + encoding + " (--charset)");
  }

  // Decodes what raw holds into pending; false when nothing more comes.
  bool decode_more() {
    if (raw.empty() && !read_raw()) return false;
    if (!at_end && raw.size() < kBlock) read_raw();
    if (encoding.empty()) {
      const std::size_t keep = at_end ? 0 : incomplete_tail(raw);
      const std::string tail = raw.substr(raw.size() - keep);
      raw.resize(raw.size() - keep);
      if (check) {
        if (const std::size_t bad = utf8_fault(raw); bad != std::string::npos) fault(raw, bad);
      }
      if (pending.empty()) {
        pending.swap(raw);
      } else {
        pending += raw;
      }
      raw = tail;
      return true;
    }
    std::string out(raw.size() * 4 + 16, '\0');
    char* in_ptr = raw.data();
    std::size_t in_left = raw.size();
    char* out_ptr = out.data();
    std::size_t out_left = out.size();
    const std::size_t result = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
    out.resize(out.size() - out_left);
    if (result == static_cast<std::size_t>(-1) && errno == EILSEQ) fault(out, out.size());
    if (result == static_cast<std::size_t>(-1) && errno == EINVAL && at_end) fault(out, out.size());
    raw.erase(0, raw.size() - in_left);
    pending += out;
    return true;
  }

  // The next block of decoded text, with Ctrl-Z bytes at its end held back
  // until more text shows they do not end the file.
  std::string_view take() {
    block.clear();
    while (block.empty()) {
      if (pending.empty() && !decode_more()) return {};
      if (pending.empty()) continue;
      std::string text;
      if (held.empty()) {
        text.swap(pending);
      } else {
        text = held + pending;
        pending.clear();
      }
      const std::size_t last = text.find_last_not_of('\x1A');
      const std::size_t keep = last == std::string::npos ? 0 : last + 1;
      held = text.substr(keep);
      text.resize(keep);
      block.swap(text);
    }
    lines += static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
    return block;
  }
};

TextInput::TextInput(std::unique_ptr<State> state) : state_(std::move(state)) {}
TextInput::TextInput(TextInput&&) noexcept = default;
TextInput& TextInput::operator=(TextInput&&) noexcept = default;
TextInput::~TextInput() = default;

TextInput TextInput::open_file(const std::filesystem::path& path, std::optional<std::string> charset) {
  // A wrong --charset is bad usage, whether or not the file is there.
  if (charset && !names_utf8(*charset)) {
    const iconv_t probe = iconv_open("UTF-8", charset->c_str());
    if (probe == reinterpret_cast<iconv_t>(-1)) State(MemoryBytes{}).open_converter(*charset);
    iconv_close(probe);
  }
  auto state = std::make_unique<State>(InputFile(path, path.string()));
  state->choose_encoding(charset);
  return TextInput(std::move(state));
}

TextInput TextInput::from_bytes(std::string bytes, std::optional<std::string> charset) {
  auto state = std::make_unique<State>(MemoryBytes{std::move(bytes), 0});
  state->choose_encoding(charset);
  return TextInput(std::move(state));
}

std::string_view TextInput::start() {
  State& s = *state_;
  if (s.encoding.empty()) {
    // The file's own bytes, not yet checked: the first next_block does that.
    while (s.raw.size() < kBlock && s.read_raw()) {
    }
    return std::string_view(s.raw).substr(0, kBlock);
  }
  if (s.pending.empty()) s.decode_more();
  return s.pending;
}

bool TextInput::converted() const { return !state_->encoding.empty(); }

void TextInput::check_utf8(bool check) { state_->check = check; }

std::string_view TextInput::next_block() { return state_->take(); }

std::optional<std::string> to_utf8(std::string_view bytes, const std::string& charset) {
  if (names_utf8(charset)) {
    if (utf8_fault(bytes) != std::string_view::npos) return std::nullopt;
    return std::string(bytes);
  }
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(bytes);
  std::string out(in.size() * 4 + 16, '\0');
  char* in_ptr = in.data();
  std::size_t in_left = in.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  const std::size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (result == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

bool CharStream::refill() {
  block_ = input_.next_block();
  pos_ = 0;
  return !block_.empty();
}

void CharStream::take_until(std::string& out, const StopBytes& stops) {
  while (true) {
    if (pos_ == block_.size() && !refill()) return;
    std::size_t end = pos_;
    while (end < block_.size() && !stops(block_[end])) ++end;
    out.append(block_.data() + pos_, end - pos_);
    const bool stopped = end < block_.size();
    pos_ = end;
    if (stopped) return;
  }
}

}  // namespace qvnbook
