// Numbers in international form (+CC ...) turned into the digits a caller
// dials from one country, by libphonenumber: from the US, +1 212 555 1234
// is 1 212-555-1234 and +44 20 7946 0958 is 011 44 20-7946-0958; from
// Germany, +49 30 123456 is 030-123456. The national part keeps its
// groups joined by dashes, so that the number field's regrouping may join
// them; the prefixes before it stay groups of their own.
#ifndef QVN_TOOLS_QVNBOOK_INTERNATIONAL_NUMBER_H
#define QVN_TOOLS_QVNBOOK_INTERNATIONAL_NUMBER_H

#include <optional>
#include <string>
#include <string_view>

namespace qvnbook {

// The upper-case ISO 3166 code when libphonenumber knows the region, such
// as "US" for "us"; nullopt otherwise.
std::optional<std::string> known_country(std::string_view code);

// The country of the user's locale (LC_ALL, LC_TELEPHONE, then LANG, as
// en_US.UTF-8 gives US), when it names one libphonenumber knows.
std::optional<std::string> locale_country();

// How a book's numbers in international form are stored.
struct NumberPlan {
  std::optional<std::string> country;  // the ISO 3166 code the user dials from
  bool keep_plus = false;              // store as written without the "+"
  // Where the country came from, for the error that asks for it.
  std::string missing_hint = "give --country CC, the country you dial from (such as US or DE), or --keep-plus";
};

// The dialled form of a number in international form (text begins with
// "+", no extension), from the country given; nullopt when libphonenumber
// cannot read it as a number.
std::optional<std::string> dialled_from(std::string_view text, const std::string& country);

}  // namespace qvnbook

#endif
