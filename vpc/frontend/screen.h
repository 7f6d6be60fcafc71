// A copy of the 80 x 25 text screen, and the two dump formats made from it.
//
// Screen dump: 25 lines of 80 characters, CP437 shown as UTF-8, each line
// ended by "\n". Attribute dump: 25 lines of 80 attribute bytes as two
// upper-case hex digits separated by one blank, each line ended by "\n".
// In a dump file, consecutive dumps are separated by a line of 80 "=".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace qvn::vpc::frontend {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct ScreenSnapshot {
  // Row-major, 0-based: index row * 80 + column.
  std::array<std::uint8_t, kScreenColumns * kScreenRows> chars{};
  std::array<std::uint8_t, kScreenColumns * kScreenRows> attrs{};
  int cursor_column = 0;  // 0-based
  int cursor_row = 0;
  bool cursor_visible = true;

  std::uint8_t char_at(int column, int row) const { return chars[row * kScreenColumns + column]; }
  std::uint8_t attr_at(int column, int row) const { return attrs[row * kScreenColumns + column]; }
  bool operator==(const ScreenSnapshot&) const = default;
};

std::string screen_text_dump(const ScreenSnapshot& screen);
std::string screen_attr_dump(const ScreenSnapshot& screen);
// One row in UTF-8, without a line end.
std::string row_utf8(const ScreenSnapshot& screen, int row);

// A file that receives dumps, separated by a line of 80 "=". The file is
// created empty when the writer opens it.
class DumpFile {
 public:
  explicit DumpFile(const std::filesystem::path& path);
  // Throws std::runtime_error when the file cannot be written.
  void append(const std::string& dump);
  int dumps() const { return dumps_; }

 private:
  std::filesystem::path path_;
  std::ofstream out_;
  int dumps_ = 0;
};

inline const std::string kDumpSeparator = std::string(kScreenColumns, '=') + "\n";

}  // namespace qvn::vpc::frontend
