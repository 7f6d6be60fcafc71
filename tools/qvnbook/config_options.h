// The settings of QUORV.CFG that the dialer reads, as the import command's
// options give them; every other byte keeps the built-in default record's.
#ifndef QVN_TOOLS_QVNBOOK_CONFIG_OPTIONS_H
#define QVN_TOOLS_QVNBOOK_CONFIG_OPTIONS_H

#include <array>
#include <optional>
#include <string>

#include "dialer/config_record.h"

namespace qvnbook {

struct ConfigSettings {
  std::optional<std::string> port;                     // --port 1-4
  std::optional<std::string> init;                     // --init, up to 24 characters
  std::optional<std::string> prefix;                   // --prefix, up to 4 characters
  std::optional<std::string> order;                    // --order name or company
  std::optional<bool> log;                             // --log or --no-log
  std::array<std::optional<std::string>, 8> predial;   // --pre A=... to H=...
  std::array<std::optional<std::string>, 8> postdial;  // --post I=... to P=...

  // Takes "--pre" or "--post" with its "LETTER=TEXT"; throws UsageError
  // naming the option for a letter of the wrong kind.
  void set_dial_string(const std::string& option, const std::string& assignment);
};

// Throws BookError naming the option for a value longer than its field or
// one the dialer cannot use.
ConfigRecord make_config(const ConfigSettings& settings, const ConfigRecord& base = config_default);

// The settings of a record as lines of "NAME  VALUE", for qvnbook config.
std::string describe_config(const ConfigRecord& record);

}  // namespace qvnbook

#endif
