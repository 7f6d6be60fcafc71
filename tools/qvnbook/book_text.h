// How messages quote what the user gave.
#ifndef QVN_TOOLS_QVNBOOK_BOOK_TEXT_H
#define QVN_TOOLS_QVNBOOK_BOOK_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace qvnbook {

inline constexpr std::size_t kQuotedMax = 40;

// The text in double quotes, cut to its first 40 bytes and "..." when it is
// longer, so that a huge field cannot flood the terminal. The cut never
// splits a UTF-8 sequence.
inline std::string in_quotes(std::string_view text) {
  if (text.size() <= kQuotedMax) return "\"" + std::string(text) + "\"";
  std::size_t cut = kQuotedMax;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + std::string(text.substr(0, cut)) + "...\"";
}

}  // namespace qvnbook

#endif
