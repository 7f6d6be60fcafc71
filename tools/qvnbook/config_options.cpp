#include "tools/qvnbook/config_options.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tools/qvnbook/book_error.h"
#include "tools/qvnbook/book_text.h"

namespace qvnbook {
namespace {

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  return s;
}

// Modem commands travel as plain ASCII.
void put_text(char* field, std::size_t width, const std::string& value, const std::string& option) {
  if (value.size() > width - 1) {
    throw BookError(option + ": " + in_quotes(value) + " is " + std::to_string(value.size()) +
                    " characters long; the field holds " + std::to_string(width - 1));
  }
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) throw BookError(option + ": only printable ASCII characters can be sent to the modem");
  }
  std::memset(field, 0, width);
  std::memcpy(field, value.data(), value.size());
}

char letter_choice(const std::string& value, const std::string& option, char yes, const char* yes_word,
                   char no, const char* no_word) {
  const std::string v = upper(value);
  if (v == std::string(1, yes) || v == yes_word) return yes;
  if (v == std::string(1, no) || v == no_word) return no;
  throw BookError(option + ": give " + yes + " (" + yes_word + ") or " + no + " (" + no_word + ")");
}

}  // namespace

void ConfigSettings::set_dial_string(const std::string& option, const std::string& assignment) {
  const bool pre = option == "--pre";
  const char first = pre ? 'A' : 'I';
  const auto eq = assignment.find('=');
  const char letter = assignment.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(assignment[0])));
  if (eq != 1 || letter < first || letter > first + 7) {
    throw UsageError(option + ": give LETTER=TEXT with a letter from " + std::string(1, first) + " to " +
                     std::string(1, static_cast<char>(first + 7)) + ", for example " +
                     (pre ? "A=9," : "I=#123"));
  }
  auto& strings = pre ? predial : postdial;
  if (strings[letter - first]) {
    throw UsageError(option + " " + std::string(1, letter) + " is given twice; give each letter once");
  }
  strings[letter - first] = assignment.substr(2);
}

ConfigRecord make_config(const ConfigSettings& settings) {
  ConfigRecord record = config_default;
  if (settings.port) {
    const std::string& p = *settings.port;
    if (p.size() != 1 || p[0] < '1' || p[0] > '4') throw BookError("--port: give 1, 2, 3 or 4 (COM1 to COM4)");
    put_text(record.port, sizeof record.port, p, "--port");
  }
  if (settings.init) put_text(record.init, sizeof record.init, *settings.init, "--init");
  if (settings.prefix) put_text(record.prefix, sizeof record.prefix, *settings.prefix, "--prefix");
  if (settings.order) {
    record.order[0] = letter_choice(*settings.order, "--order", 'C', "COMPANY", 'N', "NAME");
  }
  if (settings.log) {
    record.log[0] = letter_choice(*settings.log, "--log", 'L', "YES", 'N', "NO");
  }
  for (int i = 0; i < CONFIG_DIAL_STRINGS; ++i) {
    if (settings.predial[i]) {
      put_text(record.predial[i], sizeof record.predial[i], *settings.predial[i],
               std::string("--pre ") + static_cast<char>('A' + i));
    }
    if (settings.postdial[i]) {
      put_text(record.postdial[i], sizeof record.postdial[i], *settings.postdial[i],
               std::string("--post ") + static_cast<char>('I' + i));
    }
  }
  return record;
}

}  // namespace qvnbook
