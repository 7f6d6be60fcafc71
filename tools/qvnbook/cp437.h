// Conversion between UTF-8 and code page 437, the character set of the PC's
// text screen and of every text in the address book's files. Import, export,
// show, list and the command line's arguments all go through these two.
#ifndef QVN_TOOLS_QVNBOOK_CP437_H
#define QVN_TOOLS_QVNBOOK_CP437_H

#include <cstddef>
#include <string>
#include <string_view>

namespace qvnbook {

// The code page 437 form of a UTF-8 text: composed first (NFC), so that a
// letter written with a combining accent becomes the one letter; then each
// character the code page has is its byte, and each run of characters it
// lacks is written in Latin letters by ICU's "Any-Latin; Latin-ASCII"
// (Nguyễn Nguyen, Ștefan Stefan, Иван Ivan, Greek and Han by their
// romanisation). What has no Latin form even then (an emoji) is left out,
// and so are bytes that are not valid UTF-8. Letters of
// the Greek script always take the Latin route: the few Greek letters in
// code page 437 are its mathematical signs, and a name spelt half in them
// would read as neither.
struct Cp437Text {
  std::string text;
  bool transliterated = false;  // some character was written in Latin letters
  bool lost = false;            // some character had no form and was left out
  bool exact() const { return !transliterated && !lost; }
};
Cp437Text to_cp437(std::string_view utf8);

// The UTF-8 form of a code page 437 text, for a host terminal or file.
std::string cp437_to_utf8(std::string_view cp437);

// The first byte offset at which the text is not valid UTF-8, or npos.
std::size_t utf8_fault(std::string_view text);


}  // namespace qvnbook

#endif
