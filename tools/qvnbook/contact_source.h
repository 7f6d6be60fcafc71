// Reading contacts from the files a user brings: CSV with a header row, and
// vCard 3.0 or 4.0 as phones and mail programs export them.
#ifndef QVN_TOOLS_QVNBOOK_CONTACT_SOURCE_H
#define QVN_TOOLS_QVNBOOK_CONTACT_SOURCE_H

#include <string>
#include <string_view>
#include <vector>

#include "tools/qvnbook/contact_fields.h"

namespace qvnbook {

enum class Charset { utf8, cp437 };
enum class SourceFormat { csv, vcard };

// Every parse error, and every text that has no code page 437 form, throws
// BookError naming the line.

// CSV (RFC 4180): a header row naming the columns in any order and case;
// quoted fields may hold commas, doubled quotes and line breaks; lines end in
// CR LF or LF. Blank lines and rows of empty values are skipped; a missing
// column is empty; an unknown or repeated column is an error.
std::vector<ContactFields> read_csv(std::string_view text, Charset charset);

// vCard 3.0 and 4.0: N (or FN when N is empty), ORG, up to four TEL with the
// TYPE as the number's short text, NOTE; folded lines and the escapes \\ \;
// \, \n. Text is UTF-8.
std::vector<ContactFields> read_vcard(std::string_view text);

// The text of an input file without a UTF-8 byte order mark before it and
// without the DOS end-of-file mark (Ctrl-Z) after it.
std::string_view text_of_file(std::string_view text);

// vCard when the text begins with BEGIN:VCARD, else by the file name's
// extension (.vcf, .vcard), else CSV.
SourceFormat detect_format(std::string_view file_name, std::string_view text);

}  // namespace qvnbook

#endif
