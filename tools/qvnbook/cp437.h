// Conversion between UTF-8 and code page 437, the character set of the PC's
// text screen and of every text in the address book's files.
#ifndef QVN_TOOLS_QVNBOOK_CP437_H
#define QVN_TOOLS_QVNBOOK_CP437_H

#include <cstddef>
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

// The UTF-8 form of a Latin-1 (ISO 8859-1) text.
std::string latin1_to_utf8(std::string_view latin1);
// The first byte offset at which the text is not valid UTF-8, or npos.
std::size_t utf8_fault(std::string_view text);

// The code page 437 form of a valid UTF-8 text, with every character the
// code page lacks replaced by its Latin form (Ł by L, an en dash by -,
// "Œ" by OE), or by "?" when it has none, such as a letter of another script.
struct Cp437Fit {
  std::string text;
  bool transliterated = false;  // some character was replaced by a Latin form
  bool lost = false;            // some character had none and became "?"
};
Cp437Fit utf8_to_cp437_fitted(std::string_view utf8);

}  // namespace qvnbook

#endif
