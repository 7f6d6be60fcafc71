#include "tools/qvnbook/international_number.h"

#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qvnbook {
namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

PhoneNumberUtil& util() { return *PhoneNumberUtil::GetInstance(); }

// The groups of a national part, blanks and brackets gone, dashes between.
std::string dashed(std::string_view national) {
  std::string out;
  for (char c : national) {
    if (c == '(' || c == ')') continue;
    if (c == ' ' || c == '-' || c == '.') {
      if (!out.empty() && out.back() != '-') out += '-';
      continue;
    }
    out += c;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

}  // namespace

std::optional<std::string> known_country(std::string_view code) {
  std::string upper;
  for (char c : code) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.size() != 2 || util().GetCountryCodeForRegion(upper) == 0) return std::nullopt;
  return upper;
}

std::optional<std::string> locale_country() {
  for (const char* name : {"LC_ALL", "LC_TELEPHONE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    // language_TERRITORY.codeset@modifier
    const std::string_view locale(value);
    const auto underscore = locale.find('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    return known_country(locale.substr(underscore + 1, 2));
  }
  return std::nullopt;
}

std::optional<std::string> dialled_from(std::string_view text, const std::string& country) {
  PhoneNumber number;
  if (util().Parse(std::string(text), "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR) return std::nullopt;
  number.clear_extension();
  std::string out, international, national;
  util().FormatOutOfCountryCallingNumber(number, country, &out);
  util().Format(number, PhoneNumberUtil::INTERNATIONAL, &international);
  util().Format(number, PhoneNumberUtil::NATIONAL, &national);
  // "+44 20 7946 0958": the national part follows the country code.
  const auto blank = international.find(' ');
  const std::string after_code = blank == std::string::npos ? std::string() : international.substr(blank + 1);
  // Dialled within the country, the national form stands alone.
  if (out == national) return dashed(national);
  for (const std::string& part : {after_code, national}) {
    if (!part.empty() && out.size() > part.size() && out.ends_with(part)) {
      const std::string prefix = trimmed(std::string_view(out).substr(0, out.size() - part.size()));
      return prefix.empty() ? dashed(part) : prefix + " " + dashed(part);
    }
  }
  return dashed(out);
}

}  // namespace qvnbook
