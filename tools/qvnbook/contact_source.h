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
#include "tools/qvnbook/text_input.h"

namespace qvnbook {

enum class SourceFormat { csv, vcard };

// Every parse error throws BookError naming the line. The texts of the
// contacts come out in UTF-8.

// What the reader of a file says once, not for each contact: the columns
// it does not read.
struct SourceNotes {
  std::vector<std::string> ignored_columns;  // as the header names them
};

// CSV (RFC 4180), one contact at a time: a header row naming the columns
// in any order and case; quoted fields may hold the delimiter, doubled
// quotes and line breaks; lines end in CR LF or LF. The delimiter is a
// comma, a semicolon or a tab, the one the header line holds most of (a
// comma when it holds none), unless given. Blank lines and rows of empty
// values are skipped; a missing column is empty; a repeated column is an
// error. Besides the columns of the fields, the columns of phone and mail
// program exports are read by their meaning (First Name, Middle Name,
// Family Name, Organization Name, Mobile Phone, Phone 1 - Label with
// Phone 1 - Value, ...); phonetic names and other columns are an error
// when strict and else ignored.
class CsvReader {
 public:
  CsvReader(TextInput input, bool strict, std::optional<char> delimiter = std::nullopt);
  ~CsvReader();
  // The next contact into contact (reused, so that a large file costs no
  // allocations a row); false at the end.
  bool next(ContactFields& contact);
  const SourceNotes& notes() const { return notes_; }
  char delimiter() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  SourceNotes notes_;
};

// Every contact of a CSV text, strict.
std::vector<ContactFields> read_csv(std::string bytes, std::optional<std::string> charset = std::nullopt);

// vCard 2.1, 3.0 and 4.0, one contact at a time: N (or FN when N is empty
// or has no Latin form), ORG, every TEL with the TYPE or the X-ABLabel of
// its group as the number's short text, NOTE; folded lines and the escapes
// \\ \; \, \n; in 2.1 also quoted-printable values and a CHARSET for each
// value of a file read in its own bytes. Text is otherwise UTF-8.
class VcardReader {
 public:
  explicit VcardReader(TextInput input);
  ~VcardReader();
  bool next(ContactFields& contact);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::vector<ContactFields> read_vcard(std::string bytes);

// vCard when the text begins with BEGIN:VCARD, else by the file name's
// extension (.vcf, .vcard), else CSV.
SourceFormat detect_format(std::string_view file_name, std::string_view start);

// The delimiter that a CSV header line holds most of: , ; or a tab.
char detect_delimiter(std::string_view start);

}  // namespace qvnbook

#endif
