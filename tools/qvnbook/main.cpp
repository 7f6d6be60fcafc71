#include <iostream>

#include "qvn/version.h"
#include "tools/qvnbook/qvnbook_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "qvnbook " << qvn::kVersion << '\n';
    return 0;
  }
  return qvnbook::run_tool(std::move(args), std::cout, std::cerr);
}
