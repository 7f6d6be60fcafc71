#include "modemsim/on_dial.h"

#include <spawn.h>

#include <cstring>
#include <vector>

extern char** environ;

namespace qvn::modemsim {
namespace {

bool is_variable(const char* entry, const char* name) {
  const std::size_t n = std::strlen(name);
  return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

}  // namespace

std::optional<pid_t> start_on_dial(const std::string& command, const Dial& dial) {
  std::vector<std::string> environment{"QVN_DIAL_NUMBER=" + dial.digits, "QVN_DIAL_STRING=" + dial.dial_string};
  for (char** e = environ; *e != nullptr; ++e)
    if (!is_variable(*e, "QVN_DIAL_NUMBER") && !is_variable(*e, "QVN_DIAL_STRING")) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string shell = "/bin/sh", dash_c = "-c", text = command;
  char* argv[] = {shell.data(), dash_c.data(), text.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, shell.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return std::nullopt;
  return child;
}

}  // namespace qvn::modemsim
