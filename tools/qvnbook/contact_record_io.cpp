#include "tools/qvnbook/contact_record_io.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>
#include <cstring>

#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/book_text.h"
#include "tools/qvnbook/cp437.h"
#include "dialer/contact_keys.h"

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
  const auto plain = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b != 0x7F && b != 0xFF;
  };
  if (std::all_of(s.begin(), s.end(), plain)) return std::string(s);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    const auto b = static_cast<unsigned char>(c);
    out += (b < 0x20 || b == 0x7F || b == 0xFF) ? ' ' : c;
  }
  return out;
}

std::string where(const FieldOrigin& o, std::string_view fallback) {
  std::string text;
  if (o.line > 0) text = "line " + std::to_string(o.line) + ", ";
  text += o.column.empty() ? std::string(fallback) : o.column;
  return text;
}

// A number's label or extension, which an export gives in the number's own
// column or property ("Phone 1 - Value's label").
FieldOrigin part_of(const FieldOrigin& number, std::string_view part) {
  if (number.column.empty()) return number;
  return {number.line, number.column + "'s " + std::string(part)};
}

void put_text(char* field, std::size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// Lays one contact's texts out in a record. Strict, the first fault throws;
// lenient, each is mended and noted, one note per field.
class RecordFitter {
 public:
  RecordFitter(const ContactFields& fields, bool strict, std::vector<std::string>* notes, const NumberPlan& plan)
      : fields_(fields), strict_(strict), notes_(notes), plan_(plan) {}

  std::optional<ContactRecord> fit() {
    ContactRecord record;
    std::memset(&record, 0, sizeof record);

    const std::string name1 = text(Field::name1, kName1Max, true);
    const std::string name2 = text(Field::name2, kName2Max, true);
    const std::string company = text(Field::company, kCompanyMax, false);
    put_text(record.name1, sizeof record.name1, name1);
    put_text(record.name2, sizeof record.name2, name2);
    put_text(record.company, sizeof record.company, company);

    std::array<std::string, CONTACT_NUMBERS> labels;
    std::array<std::string, CONTACT_NUMBERS> extensions;
    std::array<bool, CONTACT_NUMBERS> taken{};
    for (int n = 0; n < CONTACT_NUMBERS; ++n) {
      labels[n] = text(number_field(Field::label1, n), kLabelMax, false);
      extensions[n] = text(number_field(Field::ext1, n), kExtMax, false);
      const Field f = number_field(Field::number1, n);
      taken[n] = number(fields_.get(f), fields_.origin(f), field_name(f), record.number[n], extensions[n]);
    }
    for (const MoreNumber& more : fields_.more_numbers()) {
      int n = 0;
      while (n < CONTACT_NUMBERS && taken[n]) ++n;
      if (n == CONTACT_NUMBERS) {
        fault(where(more.origin, "number"), "a contact has at most four numbers; this is its fifth", "left out");
        continue;
      }
      std::string extension =
          extensions[n].empty() ? fit_text(more.extension, kExtMax, part_of(more.origin, "extension"), "ext", false)
                                : extensions[n];
      taken[n] = number(more.number, more.origin, "number", record.number[n], extension);
      if (!taken[n]) continue;
      extensions[n] = extension;
      if (labels[n].empty()) labels[n] = fit_text(more.label, kLabelMax, part_of(more.origin, "label"), "label", false);
    }
    for (int n = 0; n < CONTACT_NUMBERS; ++n) {
      if (!taken[n]) {
        std::memset(record.number[n], ' ', CONTACT_NUMBER_CHARS);
        record.number[n][CONTACT_NUMBER_CHARS] = '\0';
      }
      put_text(record.label[n], sizeof record.label[n], labels[n]);
      put_text(record.ext[n], sizeof record.ext[n], extensions[n]);
      record.pre[n][0] = letter(number_field(Field::pre1, n), 'A', 'H', "pre-dial");
      record.post[n][0] = letter(number_field(Field::post1, n), 'I', 'P', "post-dial");
    }
    put_text(record.notes, sizeof record.notes, text(Field::notes, kNotesMax, false));

    if (name1.empty() && name2.empty() && company.empty()) {
      const FieldOrigin& o = fields_.origin(Field::name1);
      const std::string line = o.line > 0 ? "line " + std::to_string(o.line) + ": " : std::string();
      if (strict_ || !dropped_name_) throw_or_skip(line + "a contact needs a name or a company");
      notes_->push_back(line + "skipped: nothing of its name or company can be written in code page 437");
      return std::nullopt;
    }
    return record;
  }

 private:
  void throw_or_skip(const std::string& message) {
    if (strict_) throw BookError(message);
    notes_->push_back(message.substr(0, message.find(": ") + 2) + "skipped: " + message.substr(message.find(": ") + 2));
    throw Skipped{};
  }

 public:
  struct Skipped {};

 private:
  // A fault: thrown when strict, else noted with what was done about it.
  void fault(const std::string& at, const std::string& problem, const std::string& mended) {
    if (strict_) throw BookError(at + ": " + problem);
    notes_->push_back(at + ": " + problem + "; " + mended);
  }

  std::string text(Field f, std::size_t max, bool is_name) {
    return fit_text(fields_.get(f), max, fields_.origin(f), field_name(f), is_name);
  }

  // The place is put into words only for a message: most texts fit.
  std::string fit_text(const std::string& utf8, std::size_t max, const FieldOrigin& origin, std::string_view column,
                       bool is_name) {
    if (utf8.empty()) return {};
    // Most texts are plain printable ASCII that fits: taken as they are.
    const bool plain = std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (plain && utf8.size() <= max && utf8.front() != ' ' && utf8.back() != ' ') return utf8;
    const Cp437Text fit = to_cp437(utf8);
    std::string out = trim(flatten(fit.text));
    if (fit.exact() && out.size() <= max) return out;
    const std::string at = where(origin, column);
    if (!fit.exact()) {
      const std::string what = fit.lost ? "a character has no code page 437 or Latin form"
                                        : "characters outside code page 437";
      if (strict_) throw BookError(at + ": " + what + "; it would be stored as " + in_quotes(out));
      notes_->push_back(at + ": " + what + "; stored as " + in_quotes(out));
      if (out.empty() && is_name) dropped_name_ = true;
    }
    if (out.size() > max) {
      fault(at,
            in_quotes(out) + " is " + std::to_string(out.size()) + " characters long; the field holds " +
                std::to_string(max),
            "cut to " + std::to_string(max));
      out.resize(max);
      out = trim(out);
    }
    return out;
  }

  // A number in international form as the plan stores it: the digits
  // dialled from the plan's country, or as written without its "+".
  // Gives the text to place.
  std::string international(std::string text, const std::string& at, std::string& extension) {
    const std::string given = text;
    if (plan_.keep_plus) {
      text.erase(0, 1);
      notes_->push_back(at + ": " + in_quotes(given) + " stored without its \"+\" (--keep-plus)");
      return text;
    }
    if (!plan_.country) throw BookError(at + ": " + in_quotes(given) + " is in international form; " + plan_.missing_hint);
    std::string number = text;
    const std::string ext = take_extension(number);
    const auto dialled = dialled_from(number, *plan_.country);
    if (!dialled) {
      fault(at, in_quotes(given) + " is not a number in international form", "stored without its \"+\"");
      text.erase(0, 1);
      return text;
    }
    // Where callers choose a carrier's prefix (Brazil, Colombia, South
    // Korea), libphonenumber keeps the "+": there is no dialled form to give.
    const bool no_prefix = dialled->starts_with('+');
    if (no_prefix) {
      const std::string problem = in_quotes(given) + ": " + *plan_.country + " has no single international prefix";
      if (strict_) throw BookError(at + ": " + problem);
      converted_note_ = at + ": " + problem + "; stored without its \"+\" as ";
    } else {
      converted_note_ = at + ": " + in_quotes(given) + " dialled from " + *plan_.country + " as ";
    }
    converted_tail_.clear();
    if (!ext.empty()) {
      if (extension.empty() && ext.size() <= kExtMax) {
        extension = ext;
        converted_tail_ = "; the extension " + ext + " moved to its own field";
      } else {
        fault(at, "the extension " + ext + " does not fit: the field holds " + (extension.empty() ? "4 characters" : "another"),
              "left out");
      }
    }
    if (no_prefix) {
      converted_tail_ += "; a pre-dial string can add your carrier's prefix";
      return dialled->substr(1);
    }
    return *dialled;
  }

  // Places a number; false when there is none (or nothing could be kept).
  bool number(const std::string& utf8, const FieldOrigin& origin, std::string_view column, char* field,
              std::string& extension) {
    std::string text = trim(flatten(to_cp437(utf8).text));
    if (text.empty()) return false;
    // Put into words only for a message: most numbers are placed as given.
    const auto at = [&] { return where(origin, column); };
    converted_note_.clear();
    if (text.front() == '+') text = international(text, at(), extension);
    NumberField placed;
    try {
      placed = place_number(text);
    } catch (const BookError& e) {
      if (strict_ && converted_note_.empty()) throw BookError(at() + ": " + e.what());
      FittedNumber fitted = fit_number(text);
      if (!fitted.extension.empty()) {
        if (extension.empty() && fitted.extension.size() <= kExtMax) {
          extension = fitted.extension;
          notes_->push_back(at() + ": the extension " + fitted.extension + " moved to its own field" +
                            (fitted.change.empty() ? "" : "; " + fitted.change));
        } else {
          notes_->push_back(at() + ": the extension " + fitted.extension + " left out, the field holds " +
                            (extension.empty() ? "4 characters" : "another"));
        }
      } else if (!fitted.change.empty() && converted_note_.empty()) {
        notes_->push_back(at() + ": " + in_quotes(trim(text)) + " does not fit its groups; " + fitted.change);
      }
      if (fitted.dropped) return false;
      placed = fitted.field;
    }
    if (!converted_note_.empty()) notes_->push_back(converted_note_ + shown_groups(placed) + converted_tail_);
    std::memcpy(field, placed.data(), placed.size());
    field[CONTACT_NUMBER_CHARS] = '\0';
    return true;
  }

  // A dial letter: one of the letters of its kind, Z (ask when dialling), or
  // nothing; stored upper case, since the dialer takes lower case for none.
  char letter(Field f, char first, char last, const char* kind) {
    const std::string text = trim(flatten(fields_.get(f)));
    if (text.empty()) return ' ';
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (text.size() != 1 || !((c >= first && c <= last) || c == 'Z')) {
      fault(where(fields_.origin(f), field_name(f)),
            in_quotes(text) + " is not a " + kind + " letter: give " + first + " to " + last +
                ", Z (ask when dialling) or nothing",
            "left out");
      return ' ';
    }
    return c;
  }

  const ContactFields& fields_;
  bool strict_;
  std::vector<std::string>* notes_;
  const NumberPlan& plan_;
  bool dropped_name_ = false;
  std::string converted_note_;  // of the number being placed
  std::string converted_tail_;
};

std::string trim_right(std::string s) {
  while (!s.empty() && std::strchr(" \t\n\v\f\r", s.back()) != nullptr) s.pop_back();
  return s;
}

}  // namespace

ContactRecord make_record(const ContactFields& fields, const NumberPlan& plan, std::vector<std::string>* notes) {
  std::vector<std::string> ignored;
  return *RecordFitter(fields, true, notes ? notes : &ignored, plan).fit();
}

std::optional<ContactRecord> fit_record(const ContactFields& fields, std::vector<std::string>& notes,
                                        const NumberPlan& plan) {
  try {
    return RecordFitter(fields, false, &notes, plan).fit();
  } catch (const RecordFitter::Skipped&) {
    return std::nullopt;
  }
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
  char key[CONTACT_KEY_MAX + 1];
  return std::string(key, static_cast<std::size_t>(contact_name_key(&record, key)));
}

std::string company_key(const ContactRecord& record) {
  char key[CONTACT_KEY_MAX + 1];
  return std::string(key, static_cast<std::size_t>(contact_company_key(&record, key)));
}

std::string normalise_key(std::string_view typed) {
  char key[CONTACT_KEY_MAX + 1];
  return std::string(key, static_cast<std::size_t>(contact_text_key(typed.data(), static_cast<int>(typed.size()), key)));
}

bool is_erased(const ContactRecord& record) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  return std::all_of(bytes, bytes + sizeof record, [](unsigned char b) { return b == 0; });
}

}  // namespace qvnbook
