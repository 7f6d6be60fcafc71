#include "vpc/frontend/screen.h"

#include <stdexcept>

#include "vpc/frontend/cp437.h"

namespace qvn::vpc::frontend {

std::string row_utf8(const ScreenSnapshot& screen, int row) {
  std::string out;
  for (int c = 0; c < kScreenColumns; ++c) append_utf8(out, cp437_to_unicode(screen.char_at(c, row)));
  return out;
}

std::string screen_text_dump(const ScreenSnapshot& screen) {
  std::string out;
  for (int r = 0; r < kScreenRows; ++r) {
    out += row_utf8(screen, r);
    out += '\n';
  }
  return out;
}

std::string screen_attr_dump(const ScreenSnapshot& screen) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(kScreenRows * kScreenColumns * 3);
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const std::uint8_t a = screen.attr_at(c, r);
      if (c) out += ' ';
      out += kHex[a >> 4];
      out += kHex[a & 15];
    }
    out += '\n';
  }
  return out;
}

DumpFile::DumpFile(const std::filesystem::path& path) : path_(path), out_(path, std::ios::binary | std::ios::trunc) {
  if (!out_) throw std::runtime_error("cannot write " + path.string());
}

void DumpFile::append(const std::string& dump) {
  if (dumps_ > 0) out_ << kDumpSeparator;
  out_ << dump;
  out_.flush();
  if (!out_) throw std::runtime_error("cannot write " + path_.string());
  ++dumps_;
}

}  // namespace qvn::vpc::frontend
