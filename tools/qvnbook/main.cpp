#include <iostream>

#include "tools/qvnbook/qvnbook_tool.h"

int main(int argc, char** argv) {
  return qvnbook::run_tool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
