// The contact exports that phones and mail programs write, a few contacts
// each in the shape of the real thing, imported and shown as the dialer's
// window shows them: names, companies, numbers dialled from the user's
// country, labels and extensions, and every warning the import gives.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "tests/tools/export_shapes.h"

namespace qvnbook {
namespace {

using testing::ExportShape;
using testing::run;
using testing::ScratchDir;
using testing::Shown;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ExportShapes, EachExportImportsWithItsNamesNumbersLabelsAndWarnings) {
  for (const ExportShape& shape : testing::export_shapes()) {
    SCOPED_TRACE(shape.name);
    ScratchDir dir;
    const std::string file = dir.write(shape.file, shape.bytes);
    const std::string book = dir / "book";
    std::vector<std::string> args = {"import", file, book};
    args.insert(args.end(), shape.options.begin(), shape.options.end());
    const auto imported = run(args);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out.rfind(std::string(shape.summary) + " to " + book + ", 0 skipped", 0), 0u) << imported.out;
    std::vector<std::string> warnings;
    for (const std::string& line : lines_of(imported.err)) warnings.push_back(line.substr(line.find(": ", 16) + 2));
    EXPECT_EQ(warnings, shape.warnings);
    EXPECT_EQ(run({"check", book}).status, 0);
    for (const Shown& expected : shape.shown) {
      SCOPED_TRACE(expected.key);
      const auto shown = run({"show", book, expected.key});
      ASSERT_EQ(shown.status, 0) << shown.err;
      const auto rows = lines_of(shown.out);
      ASSERT_GE(rows.size(), 6u);
      EXPECT_EQ(rows[0], expected.name_line);
      for (std::size_t n = 0; n < expected.numbers.size(); ++n) EXPECT_EQ(rows[2 + n], expected.numbers[n]);
    }
  }
}

}  // namespace
}  // namespace qvnbook
