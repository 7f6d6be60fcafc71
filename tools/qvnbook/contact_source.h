// Reading contacts from the files a user brings: CSV with a header row, and
// vCard 3.0 or 4.0 as phones and mail programs export them.
#ifndef QVN_TOOLS_QVNBOOK_CONTACT_SOURCE_H
#define QVN_TOOLS_QVNBOOK_CONTACT_SOURCE_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qvnbook/contact_fields.h"

namespace qvnbook {

enum class Charset { utf8, latin1, cp437 };
enum class SourceFormat { csv, vcard };

// Every parse error throws BookError naming the line. The texts of the
// contacts come out in UTF-8.

// The file's text in UTF-8; a file that should be UTF-8 but is not is
// refused with the line and a hint at --charset.
std::string text_as_utf8(std::string text, Charset charset);

// CSV (RFC 4180) in UTF-8, one contact at a time: a header row naming the
// columns in any order and case; quoted fields may hold commas, doubled
// quotes and line breaks; lines end in CR LF or LF. Blank lines and rows of
// empty values are skipped; a missing column is empty; a repeated column is
// an error. Besides the columns of the fields, the usual column names of
// phone and mail program exports are read (First Name, Family Name,
// Organization, Mobile Phone, Phone 1 - Value with Phone 1 - Type, ...);
// other columns are an error when strict and else ignored.
class CsvReader {
 public:
  CsvReader(std::string_view utf8, bool strict);
  ~CsvReader();
  std::optional<ContactFields> next();
  // The header's names of the columns that are not read.
  const std::vector<std::string>& ignored_columns() const { return ignored_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::vector<std::string> ignored_;
};

// Every contact of a CSV file, strict.
std::vector<ContactFields> read_csv(std::string_view text, Charset charset);

// vCard 2.1, 3.0 and 4.0, one contact at a time: N (or FN when N is empty
// or has no Latin form), ORG, every TEL with the TYPE as the number's short
// text, NOTE; folded lines and the escapes \\ \; \, \n; in 2.1 also
// quoted-printable values and CHARSET=ISO-8859-1. Text is otherwise UTF-8.
class VcardReader {
 public:
  explicit VcardReader(std::string_view text);
  ~VcardReader();
  std::optional<ContactFields> next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::vector<ContactFields> read_vcard(std::string_view text);

// The text of an input file without a UTF-8 byte order mark before it and
// without the DOS end-of-file mark (Ctrl-Z) after it.
std::string_view text_of_file(std::string_view text);

// vCard when the text begins with BEGIN:VCARD, else by the file name's
// extension (.vcf, .vcard), else CSV.
SourceFormat detect_format(std::string_view file_name, std::string_view text);

}  // namespace qvnbook

#endif
