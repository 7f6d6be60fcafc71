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

}  // namespace

void ConfigSettings::set_dial_string(const std::string& option, const std::string& assignment) {
  const bool pre = option == "--pre";
  const char first = pre ? 'A' : 'I';
  const auto eq = assignment.find('=');
  const char letter =
      assignment.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(assignment[0])));
  if (eq != 1 || letter < first || letter > first + 7) {
    throw UsageError(option + ": give LETTER=TEXT with a letter from " + std::string(1, first) + " to " +
                     std::string(1, static_cast<char>(first + 7)) + ", for example " + (pre ? "A=9," : "I=#123"));
  }
  auto& strings = pre ? predial : postdial;
  if (strings[letter - first]) {
    throw UsageError(option + " " + std::string(1, letter) + " is given twice; give each letter once");
  }
  strings[letter - first] = assignment.substr(2);
}

ConfigRecord make_config(const ConfigSettings& settings, const ConfigRecord& base) {
  ConfigRecord record = base;
  if (settings.port) {
    const std::string& p = *settings.port;
    if (p.size() != 1 || p[0] < '1' || p[0] > '4') throw BookError("--port: give 1, 2, 3 or 4 (COM1 to COM4)");
    put_text(record.port, sizeof record.port, p, "--port");
  }
  if (settings.init) put_text(record.init, sizeof record.init, *settings.init, "--init");
  if (settings.prefix) put_text(record.prefix, sizeof record.prefix, *settings.prefix, "--prefix");
  if (settings.order) {
    const std::string order = upper(*settings.order);
    if (order != "NAME" && order != "COMPANY") throw BookError("--order: give name or company");
    record.order[0] = order == "COMPANY" ? 'C' : 'N';
    record.order[1] = '\0';
  }
  if (settings.log) {
    // The dialer logs calls unless the letter is N.
    record.log[0] = *settings.log ? 'L' : 'N';
    record.log[1] = '\0';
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

namespace {

std::string field_text(const char* field, std::size_t width) {
  const void* nul = std::memchr(field, '\0', width);
  return std::string(field, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : width);
}

}  // namespace

std::string describe_config(const ConfigRecord& record) {
  std::string out;
  const auto line = [&](const std::string& name, const std::string& value) {
    out += name + std::string(name.size() < 10 ? 10 - name.size() : 1, ' ') + value + "\n";
  };
  line("port", field_text(record.port, sizeof record.port));
  line("init", field_text(record.init, sizeof record.init));
  line("prefix", field_text(record.prefix, sizeof record.prefix));
  line("order", record.order[0] == 'C' ? "company" : "name");
  line("log", record.log[0] == 'N' ? "no" : "yes");
  for (int i = 0; i < CONFIG_DIAL_STRINGS; ++i) {
    line(std::string("pre ") + static_cast<char>('A' + i), field_text(record.predial[i], sizeof record.predial[i]));
  }
  for (int i = 0; i < CONFIG_DIAL_STRINGS; ++i) {
    line(std::string("post ") + static_cast<char>('I' + i), field_text(record.postdial[i], sizeof record.postdial[i]));
  }
  return out;
}

}  // namespace qvnbook
