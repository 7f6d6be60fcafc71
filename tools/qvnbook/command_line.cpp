#include "tools/qvnbook/command_line.h"

#include <algorithm>
#include <charconv>

#include "tools/qvnbook/book_error.h"

namespace qvnbook {

CommandLine::CommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      words_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const auto eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const auto spec = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.name == name; });
    if (spec == specs.end()) throw UsageError("unknown option " + name);
    std::string value;
    if (spec->takes_value) {
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        throw UsageError(name + " needs a value");
      }
    } else if (eq != std::string::npos) {
      throw UsageError(name + " takes no value");
    }
    auto& list = values_[name];
    if (!list.empty() && !spec->repeatable) throw UsageError(name + " is given twice");
    list.push_back(std::move(value));
  }
}

std::optional<std::string> CommandLine::value(const std::string& option) const {
  const auto it = values_.find(option);
  if (it == values_.end()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> CommandLine::values(const std::string& option) const {
  const auto it = values_.find(option);
  return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<long> CommandLine::number(const std::string& option) const {
  const auto text = value(option);
  if (!text) return std::nullopt;
  long n = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (ec != std::errc{} || end != text->data() + text->size() || n < 0) {
    throw UsageError(option + ": \"" + *text + "\" is not a record number");
  }
  return n;
}

}  // namespace qvnbook
