// Conversion between UTF-8 and code page 437, the character set of the PC's
// text screen and of every text in the address book's files.
#ifndef QVN_TOOLS_QVNBOOK_CP437_H
#define QVN_TOOLS_QVNBOOK_CP437_H

#include <string>
#include <string_view>

namespace qvnbook {

// The code page 437 form of a UTF-8 text. When the text is not valid UTF-8, or
// holds a character that code page 437 does not have, text is empty and
// problem says which character.
struct Cp437Text {
  std::string text;
  std::string problem;
  bool ok() const { return problem.empty(); }
};
Cp437Text utf8_to_cp437(std::string_view utf8);

// The UTF-8 form of a code page 437 text, for a host terminal.
std::string cp437_to_utf8(std::string_view cp437);

}  // namespace qvnbook

#endif
