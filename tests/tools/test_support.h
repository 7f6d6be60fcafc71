// Helpers shared by the qvnbook tests: contacts from a few fields, scratch
// directories, and running the tool's commands in this process.
#ifndef QVN_TESTS_TOOLS_TEST_SUPPORT_H
#define QVN_TESTS_TOOLS_TEST_SUPPORT_H

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/qvnbook/contact_fields.h"
#include "tools/qvnbook/contact_record_io.h"
#include "tools/qvnbook/qvnbook_tool.h"

namespace qvnbook::testing {

inline ContactFields fields(std::initializer_list<std::pair<Field, std::string>> values, int line = 2) {
  ContactFields f;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    f.set(static_cast<Field>(i), {}, {line, std::string(field_name(static_cast<Field>(i)))});
  }
  for (const auto& [field, value] : values) f.set(field, value, {line, std::string(field_name(field))});
  return f;
}

inline ContactRecord record(std::initializer_list<std::pair<Field, std::string>> values) {
  return make_record(fields(values));
}

// A fresh directory, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("qvnbook-test-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

struct ToolRun {
  int status = 0;
  std::string out;
  std::string err;
};

inline ToolRun run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = run_tool(args, out, err);
  return {status, out.str(), err.str()};
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qvnbook::testing

#endif
