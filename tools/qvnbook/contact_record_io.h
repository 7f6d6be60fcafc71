// Laying a contact's texts out in a ContactRecord, reading them back, and the
// index keys a record gives.
#ifndef QVN_TOOLS_QVNBOOK_CONTACT_RECORD_IO_H
#define QVN_TOOLS_QVNBOOK_CONTACT_RECORD_IO_H

#include <cstddef>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "dialer/contact_record.h"
#include "tools/qvnbook/contact_fields.h"
#include "tools/qvnbook/international_number.h"
#include "tools/qvnbook/phone_number.h"

namespace qvnbook {

// Longest text of each kind, in characters.
inline constexpr std::size_t kName1Max = 14;
inline constexpr std::size_t kName2Max = 33;
inline constexpr std::size_t kCompanyMax = 45;
inline constexpr std::size_t kLabelMax = 5;
inline constexpr std::size_t kExtMax = 4;
inline constexpr std::size_t kNotesMax = 106;
inline constexpr std::size_t kKeyMax = 99;

// The record for a contact: every text NUL-terminated and zero-filled in its
// field, numbers placed in their 21 positions, a pre-dial or post-dial letter
// of none stored as a blank, and the first 7 and last 14 bytes zero. Throws
// BookError naming the field's line and column for a text longer than its
// field, a number that cannot be placed, a letter of the wrong kind, and a
// contact with neither a name nor a company. A number in international
// form is stored as the plan says, each with a note (notes may be null).
ContactRecord make_record(const ContactFields& fields, const NumberPlan& plan = {},
                          std::vector<std::string>* notes = nullptr);

// The lenient form of make_record, for import: takes what fits and adds a
// note for each field it changed (a text cut to its field, characters
// transliterated, a number regrouped or its extension moved, a number past
// the fourth or a wrong letter left out). Gives nothing, with a note, for a
// contact left without a name or company. A number in international form
// when the plan has no country throws BookError asking for one.
std::optional<ContactRecord> fit_record(const ContactFields& fields, std::vector<std::string>& notes,
                                        const NumberPlan& plan = {});

// The text of a record's field, up to its NUL or the end of the field.
std::string record_text(const char* field, std::size_t width);
template <std::size_t N>
std::string record_text(const char (&field)[N]) {
  return record_text(field, N);
}
NumberField record_number(const ContactRecord& record, int n);

// The name as the dialer composes it: the first part without trailing
// blanks, a blank, and the second part.
std::string display_name(const ContactRecord& record);

// Index keys, upper case and at most 99 bytes. The name key is the second
// name part, a comma and the first (the one part alone when the other is
// blank), or the company when both are blank; the company key is the
// company, or the name key when the company is blank.
std::string name_key(const ContactRecord& record);
std::string company_key(const ContactRecord& record);

// A key as the user types it on the command line, made comparable with the
// stored keys.
std::string normalise_key(std::string_view typed);

// True for a record that is all zero bytes: the place of a deleted contact.
bool is_erased(const ContactRecord& record);

}  // namespace qvnbook

#endif
