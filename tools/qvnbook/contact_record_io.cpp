#include "tools/qvnbook/contact_record_io.h"

#include <algorithm>
#include <cstring>

#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/book_text.h"

namespace qvnbook {
namespace {

// Code page 437 has the no-break space at FFh; around a text it is a blank.
constexpr std::string_view kBlanks(" \xFF", 2);

std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kBlanks);
  return std::string(s.substr(first, last - first + 1));
}

// Line breaks and tabs have no place on the dialer's screen: a line break
// (CR LF, CR or LF) and a tab become one blank each. A no-break space is a
// blank to the user, and becomes one, so that keys hold only plain blanks.
std::string flatten(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    const auto b = static_cast<unsigned char>(c);
    out += (b < 0x20 || b == 0x7F || b == 0xFF) ? ' ' : c;
  }
  return out;
}

std::string where(const ContactFields& fields, Field f) {
  const FieldOrigin& o = fields.origin(f);
  std::string text;
  if (o.line > 0) text = "line " + std::to_string(o.line) + ", ";
  text += o.column.empty() ? std::string(field_name(f)) : o.column;
  return text;
}

[[noreturn]] void fail(const ContactFields& fields, Field f, const std::string& problem) {
  throw BookError(where(fields, f) + ": " + problem);
}

std::string checked_text(const ContactFields& fields, Field f, std::size_t max) {
  std::string text = trim(flatten(fields.get(f)));
  if (text.size() > max) {
    fail(fields, f,
         in_quotes(text) + " is " + std::to_string(text.size()) +
             " characters long; the field holds " + std::to_string(max));
  }
  return text;
}

void put_text(char* field, std::size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// A dial letter: one of the letters of its kind, Z (ask when dialling), or
// nothing; stored upper case, since the dialer takes lower case for none.
char checked_letter(const ContactFields& fields, Field f, char first, char last,
                    const char* kind) {
  const std::string text = trim(flatten(fields.get(f)));
  if (text.empty()) return ' ';
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (text.size() != 1 || !((c >= first && c <= last) || c == 'Z')) {
    fail(fields, f,
         in_quotes(text) + " is not a " + kind + " letter: give " + first + " to " +
             last + ", Z (ask when dialling) or nothing");
  }
  return c;
}

char upper(char c) {
  // The lower-case letters of code page 437 that have an upper-case form.
  static constexpr std::pair<unsigned char, unsigned char> kPairs[] = {
      {0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
      {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 'a' + 'A');
  for (const auto& [lower, upper_form] : kPairs) {
    if (b == lower) return static_cast<char>(upper_form);
  }
  return c;
}

std::string make_key(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), upper);
  if (text.size() > kKeyMax) text.resize(kKeyMax);
  return text;
}

std::string trim_right(std::string s) {
  while (!s.empty() && std::strchr(" \t\n\v\f\r", s.back()) != nullptr) s.pop_back();
  return s;
}

}  // namespace

ContactRecord make_record(const ContactFields& fields) {
  ContactRecord record;
  std::memset(&record, 0, sizeof record);

  const std::string name1 = checked_text(fields, Field::name1, kName1Max);
  const std::string name2 = checked_text(fields, Field::name2, kName2Max);
  const std::string company = checked_text(fields, Field::company, kCompanyMax);
  put_text(record.name1, sizeof record.name1, name1);
  put_text(record.name2, sizeof record.name2, name2);
  put_text(record.company, sizeof record.company, company);

  for (int n = 0; n < CONTACT_NUMBERS; ++n) {
    const Field number = number_field(Field::number1, n);
    NumberField placed;
    try {
      placed = place_number(flatten(fields.get(number)));
    } catch (const BookError& e) {
      fail(fields, number, e.what());
    }
    std::memcpy(record.number[n], placed.data(), placed.size());
    record.number[n][CONTACT_NUMBER_CHARS] = '\0';
    put_text(record.label[n], sizeof record.label[n],
             checked_text(fields, number_field(Field::label1, n), kLabelMax));
    put_text(record.ext[n], sizeof record.ext[n],
             checked_text(fields, number_field(Field::ext1, n), kExtMax));
    record.pre[n][0] = checked_letter(fields, number_field(Field::pre1, n), 'A', 'H', "pre-dial");
    record.post[n][0] = checked_letter(fields, number_field(Field::post1, n), 'I', 'P', "post-dial");
  }
  put_text(record.notes, sizeof record.notes, checked_text(fields, Field::notes, kNotesMax));

  if (name1.empty() && name2.empty() && company.empty()) {
    const FieldOrigin& o = fields.origin(Field::name1);
    throw BookError((o.line > 0 ? "line " + std::to_string(o.line) + ": " : std::string()) +
                    "a contact needs a name or a company");
  }
  return record;
}

std::string record_text(const char* field, std::size_t width) {
  const void* nul = std::memchr(field, '\0', width);
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : width;
  return std::string(field, length);
}

NumberField record_number(const ContactRecord& record, int n) {
  NumberField field;
  field.fill(' ');
  const std::string text = record_text(record.number[n]);
  std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
  return field;
}

std::string display_name(const ContactRecord& record) {
  return trim_right(record_text(record.name1)) + " " + record_text(record.name2);
}

std::string name_key(const ContactRecord& record) {
  const std::string first = trim(record_text(record.name1));
  const std::string second = trim(record_text(record.name2));
  if (first.empty() && second.empty()) return make_key(trim(record_text(record.company)));
  if (first.empty()) return make_key(second);
  if (second.empty()) return make_key(first);
  return make_key(second + "," + first);
}

std::string company_key(const ContactRecord& record) {
  const std::string company = trim(record_text(record.company));
  return company.empty() ? name_key(record) : make_key(company);
}

std::string normalise_key(std::string_view typed) { return make_key(trim(typed)); }

bool is_erased(const ContactRecord& record) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  return std::all_of(bytes, bytes + sizeof record, [](unsigned char b) { return b == 0; });
}

}  // namespace qvnbook
