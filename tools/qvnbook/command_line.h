// The words and options of one qvnbook command.
#ifndef QVN_TOOLS_QVNBOOK_COMMAND_LINE_H
#define QVN_TOOLS_QVNBOOK_COMMAND_LINE_H

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvnbook {

struct OptionSpec {
  std::string name;  // with its dashes: "--port"
  bool takes_value;
  bool repeatable = false;
};

class CommandLine {
 public:
  // Takes "--name value" and "--name=value". Throws UsageError for an option
  // the command does not have, a missing value, or an option given twice
  // that may only be given once.
  CommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

  const std::vector<std::string>& words() const { return words_; }
  void insert_word(std::size_t at, std::string word) {
    words_.insert(words_.begin() + static_cast<std::ptrdiff_t>(at), std::move(word));
  }
  bool has(const std::string& option) const { return values_.count(option) != 0; }
  std::optional<std::string> value(const std::string& option) const;
  std::vector<std::string> values(const std::string& option) const;
  // A whole number option; throws UsageError naming it when it is not one.
  std::optional<long> number(const std::string& option) const;

 private:
  std::vector<std::string> words_;
  std::map<std::string, std::vector<std::string>> values_;
};

}  // namespace qvnbook

#endif
