// The qvnbook commands: import, add, delete, list, show and check.
#ifndef QVN_TOOLS_QVNBOOK_QVNBOOK_TOOL_H
#define QVN_TOOLS_QVNBOOK_QVNBOOK_TOOL_H

#include <iosfwd>
#include <string>
#include <vector>

namespace qvnbook {

// Runs one command (args without the program name). Gives the exit status:
// 0 done, 1 the command failed or check found a fault, 2 bad usage.
int run_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qvnbook

#endif
