#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/book_text.h"
#include "tools/qvnbook/contact_source.h"
#include "tools/qvnbook/cp437.h"
#include "tools/qvnbook/text_input.h"

namespace qvnbook {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return out;
}

// One content line after unfolding: NAME;PARAM=VALUE...:VALUE.
struct ContentLine {
  int line = 0;                                             // the physical line it starts on
  std::string group;                                        // lower case: "item1" of item1.TEL
  std::string name;                                         // lower case, group prefix dropped
  std::vector<std::pair<std::string, std::string>> params;  // lower-case names
  std::string value;
};

// The logical lines of a vCard file, one at a time: a physical line that
// starts with a blank or a tab continues the one before, and so does the
// line after a quoted-printable value that ends in "=" (version 2.1).
class LineSource {
 public:
  explicit LineSource(TextInput& input) : in_(input) {}

  std::optional<std::pair<int, std::string>> next() {
    std::optional<std::pair<int, std::string>> line;
    while (ready_ || in_.peek() >= 0) {
      if (!ready_) read_physical();
      const std::string& p = physical_;
      if (p.empty()) {
        ready_ = false;
        continue;
      }
      if (!line) {
        line.emplace(physical_line_, p);
      } else if (soft_break(line->second)) {
        line->second.pop_back();
        line->second.append(p);
      } else if (p[0] == ' ' || p[0] == '\t') {
        line->second.append(p, 1);
      } else {
        break;
      }
      ready_ = false;
    }
    return line;
  }

 private:
  static bool soft_break(const std::string& line) {
    if (line.empty() || line.back() != '=') return false;
    const auto colon = line.find(':');
    std::string head = line.substr(0, colon);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return head.find("QUOTED-PRINTABLE") != std::string::npos;
  }
  void read_physical() {
    physical_.clear();
    in_.take_until(physical_, line_end_);
    in_.get();
    if (!physical_.empty() && physical_.back() == '\r') physical_.pop_back();
    physical_line_ = ++number_;
    ready_ = true;
  }

  CharStream in_;
  StopBytes line_end_{"\n"};
  int number_ = 0;
  std::string physical_;
  int physical_line_ = 0;
  bool ready_ = false;
};

// Splits at a separator outside double quotes.
std::vector<std::string> split_unquoted(std::string_view s, char separator) {
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (char c : s) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

ContentLine parse_line(int line, const std::string& text) {
  // The value starts after the first colon outside a quoted parameter value.
  bool quoted = false;
  std::size_t colon = std::string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  if (colon == std::string::npos) {
    throw BookError("line " + std::to_string(line) + ": " + in_quotes(text) + " is not a vCard property (no colon)");
  }
  ContentLine content;
  content.line = line;
  content.value = text.substr(colon + 1);
  auto parts = split_unquoted(std::string_view(text).substr(0, colon), ';');
  std::string name = lower(parts[0]);
  if (const auto dot = name.find('.'); dot != std::string::npos) {
    content.group = name.substr(0, dot);
    name.erase(0, dot + 1);
  }
  content.name = name;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const auto eq = parts[i].find('=');
    if (eq == std::string::npos) {
      content.params.emplace_back("type", lower(parts[i]));
    } else {
      content.params.emplace_back(lower(parts[i].substr(0, eq)), parts[i].substr(eq + 1));
    }
  }
  return content;
}

std::string param(const ContentLine& line, const std::string& name) {
  for (const auto& [n, v] : line.params) {
    if (n == name) return lower(v);
  }
  return {};
}

bool has_type(const ContentLine& line, const std::string& type) {
  for (const auto& [n, v] : line.params) {
    if (n == "type" && lower(v) == type) return true;
  }
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The raw value in UTF-8: version 2.1 may give it quoted-printable and in
// another character set.
std::string decoded_value(const ContentLine& line, bool own_bytes) {
  std::string value = line.value;
  if (param(line, "encoding") == "quoted-printable" || has_type(line, "quoted-printable")) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '=' && i + 2 < value.size() + 0 && hex_digit(value[i + 1]) >= 0 && hex_digit(value[i + 2]) >= 0) {
        out += static_cast<char>(hex_digit(value[i + 1]) * 16 + hex_digit(value[i + 2]));
        i += 2;
      } else {
        out += value[i];
      }
    }
    value = std::move(out);
  }
  // A file converted as a whole is UTF-8 already, whatever a value says.
  const std::string charset = own_bytes ? param(line, "charset") : std::string();
  if (!charset.empty()) {
    if (auto text = to_utf8(value, charset)) return *text;
    // A CHARSET that is wrong about a value in UTF-8 (or one iconv does
    // not know) leaves the value as it is.
    if (utf8_fault(value) == std::string::npos) return value;
    throw BookError("line " + std::to_string(line.line) + ": the value is not in its CHARSET " + in_quotes(charset));
  }
  if (utf8_fault(value) != std::string::npos) {
    throw BookError("line " + std::to_string(line.line) + ": not valid UTF-8");
  }
  return value;
}

// Undoes the escapes of a text value: \\ \; \, and \n (or \N) for a line
// break; a list value is split at unescaped separators first.
std::vector<std::string> unescape_list(std::string_view value, char separator) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char e = value[++i];
      parts.back() += (e == 'n' || e == 'N') ? '\n' : e;
    } else if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::string unescape(std::string_view value) { return unescape_list(value, '\0').front(); }

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The short text for a number from its TYPE values: the most telling one.
std::string label_for(const ContentLine& tel) {
  std::vector<std::string> types;
  for (const auto& [name, value] : tel.params) {
    if (name != "type") continue;
    for (auto& t : split_unquoted(value, ',')) types.push_back(lower(trimmed(t)));
  }
  std::string all;
  for (const std::string& t : types) all += t + " ";
  if (std::string known = known_label(all); !known.empty()) return known;
  // Other types, except the ones that say nothing about the line, give their
  // own name, cut to the five characters the field holds.
  for (const std::string& t : types) {
    if (t.empty() || t == "voice" || t == "pref" || t == "internet" || t == "other") continue;
    std::string label = t.starts_with("x-") ? t.substr(2) : t;
    if (label.empty()) continue;
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    if (label.size() > 5) label.resize(5);
    return label;
  }
  return {};
}

struct TelValue {
  std::string number;
  std::string ext;
};

// A tel URI has no blanks: its visual separators - . ( ) are what divide
// the groups. A local number written as three digits and four stays one
// group, which the dialer shows with its own dash.
std::string uri_number(std::string_view uri) {
  std::vector<std::string> groups(1);
  for (char c : uri) {
    if (c == '-' || c == '.' || c == '(' || c == ')') {
      if (!groups.back().empty()) groups.emplace_back();
    } else {
      groups.back() += c;
    }
  }
  if (groups.back().empty()) groups.pop_back();
  if (groups.size() >= 2 && groups.back().size() == 4 && groups[groups.size() - 2].size() == 3) {
    groups[groups.size() - 2] += groups.back();
    groups.pop_back();
  }
  std::string text;
  for (const auto& g : groups) text += (text.empty() ? "" : " ") + g;
  return text;
}

TelValue tel_value(const ContentLine& tel) {
  std::string value = unescape(tel.value);
  if (lower(value.substr(0, 4)) != "tel:") return {value, {}};
  // A tel URI: the number, then parameters such as ;ext=123.
  auto parts = split_unquoted(std::string_view(value).substr(4), ';');
  TelValue result{uri_number(parts[0]), {}};
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (lower(parts[i].substr(0, 4)) == "ext=") result.ext = parts[i].substr(4);
  }
  return result;
}

class CardBuilder {
 public:
  CardBuilder(int begin_line, bool own_bytes) : own_bytes_(own_bytes) {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      contact_.set(static_cast<Field>(i), {}, {begin_line, "vCard"});
    }
  }

  void take(const ContentLine& line) {
    if (line.name == "version") {
      const std::string v = trimmed(line.value);
      if (v != "2.1" && v != "3.0" && v != "4.0") {
        throw BookError("line " + std::to_string(line.line) + ": vCard version " + in_quotes(v) +
                        " is not read; versions 2.1, 3.0 and 4.0 are");
      }
    } else if (line.name == "n") {
      auto parts = unescape_list(decoded_value(line, own_bytes_), ';');
      parts.resize(std::max<std::size_t>(parts.size(), 2));
      family_ = {line.line, parts[0]};
      given_ = {line.line, parts[1]};
    } else if (line.name == "fn") {
      full_ = {line.line, unescape(decoded_value(line, own_bytes_))};
    } else if (line.name == "org") {
      set(Field::company, line, trimmed(unescape_list(decoded_value(line, own_bytes_), ';').front()), "ORG");
    } else if (line.name == "note") {
      std::string note = unescape(decoded_value(line, own_bytes_));
      const std::string& before = contact_.get(Field::notes);
      if (!before.empty()) note = before + " " + note;
      set(Field::notes, line, note, "NOTE");
    } else if (line.name == "tel") {
      ContentLine decoded = line;
      decoded.value = decoded_value(line, own_bytes_);
      const TelValue tel = tel_value(decoded);
      numbers_.push_back({line.group, {tel.number, label_for(line), tel.ext, {line.line, "TEL"}}});
    } else if (line.name == "x-ablabel" && !line.group.empty()) {
      // A phone's own label for the TEL of the same group: "_$!<Mobile>!$_"
      // for one of its built-in labels, else the user's text.
      std::string label = trimmed(unescape(decoded_value(line, own_bytes_)));
      if (label.starts_with("_$!<") && label.ends_with(">!$_")) label = label.substr(4, label.size() - 8);
      group_labels_.emplace_back(line.group, label);
    }
  }

  ContactFields finish() {
    for (auto& [group, number] : numbers_) {
      for (const auto& [labelled, label] : group_labels_) {
        if (!group.empty() && labelled == group) {
          const std::string known = known_label(label);
          number.label = known.empty() ? label : known;
        }
      }
      contact_.add_number(std::move(number));
    }
    const bool has_n = !trimmed(family_.second).empty() || !trimmed(given_.second).empty();
    const std::string full = trimmed(full_.second);
    const bool has_fn = !full.empty() && full != trimmed(contact_.get(Field::company));
    // A name written in another script in N is taken from FN when FN has it
    // in letters of the code page, as phones keep both forms.
    const bool n_exact = to_cp437(family_.second + given_.second).exact();
    const bool fn_exact = to_cp437(full).exact();
    if (has_n && (n_exact || !has_fn || !fn_exact)) {
      contact_.set(Field::name1, trimmed(given_.second), {given_.first, "N (given name)"});
      contact_.set(Field::name2, trimmed(family_.second), {family_.first, "N (family name)"});
    } else if (has_fn) {
      // Without N the formatted name is taken apart at its last blank.
      const auto blank = full.find_last_of(' ');
      if (blank == std::string::npos) {
        contact_.set(Field::name1, full, {full_.first, "FN"});
      } else {
        contact_.set(Field::name1, trimmed(full.substr(0, blank)), {full_.first, "FN"});
        contact_.set(Field::name2, full.substr(blank + 1), {full_.first, "FN"});
      }
    }
    return std::move(contact_);
  }

 private:
  void set(Field f, const ContentLine& line, std::string value, const char* property) {
    contact_.set(f, std::move(value), {line.line, property});
  }

  bool own_bytes_;
  ContactFields contact_;
  std::pair<int, std::string> family_, given_, full_;
  std::vector<std::pair<std::string, MoreNumber>> numbers_;      // with their groups
  std::vector<std::pair<std::string, std::string>> group_labels_;  // X-ABLabel by group
};

}  // namespace

struct VcardReader::State {
  explicit State(TextInput in) : input(std::move(in)), lines(input), own_bytes(!input.converted()) {}
  TextInput input;
  LineSource lines;
  bool own_bytes;
};

VcardReader::VcardReader(TextInput input) {
  input.check_utf8(false);
  state_ = std::make_unique<State>(std::move(input));
}
VcardReader::~VcardReader() = default;

bool VcardReader::next(ContactFields& contact) {
  std::optional<CardBuilder> card;
  while (auto next = state_->lines.next()) {
    const auto& [number, raw] = *next;
    if (raw.find_first_not_of(" \t") == std::string::npos) continue;
    const ContentLine line = parse_line(number, raw);
    const std::string value = lower(trimmed(line.value));
    if (line.name == "begin" && value == "vcard") {
      if (card) throw BookError("line " + std::to_string(number) + ": BEGIN:VCARD inside a vCard");
      card.emplace(number, state_->own_bytes);
    } else if (line.name == "end" && value == "vcard") {
      if (!card) throw BookError("line " + std::to_string(number) + ": END:VCARD without BEGIN:VCARD");
      contact = card->finish();
      return true;
    } else if (!card) {
      throw BookError("line " + std::to_string(number) + ": a property outside BEGIN:VCARD and END:VCARD");
    } else {
      card->take(line);
    }
  }
  if (card) throw BookError("the last vCard has no END:VCARD");
  return false;
}

std::vector<ContactFields> read_vcard(std::string bytes) {
  VcardReader reader(TextInput::from_bytes(std::move(bytes)));
  std::vector<ContactFields> contacts;
  ContactFields contact;
  while (reader.next(contact)) contacts.push_back(contact);
  return contacts;
}

}  // namespace qvnbook
