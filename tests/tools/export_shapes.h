// The contact exports that phones and mail programs write, a few contacts
// each in the shape of the real thing, with what an import must make of
// them: names, companies, numbers dialled from the user's country, labels
// and extensions as the dialer's window shows them, and every warning.
#ifndef QVN_TESTS_TOOLS_EXPORT_SHAPES_H
#define QVN_TESTS_TOOLS_EXPORT_SHAPES_H

#include <string>
#include <vector>

namespace qvnbook::testing {

struct Shown {
  std::string key;                   // as typed to qvnbook show
  std::string name_line;             // row 4 of the window
  std::vector<std::string> numbers;  // rows 6-9, trailing blanks dropped, as many as given
};

struct ExportShape {
  const char* name;
  const char* file;
  std::string bytes;
  std::vector<std::string> options;
  const char* summary;  // "N contacts read, M written", before " to DIR"
  std::vector<std::string> warnings;
  std::vector<Shown> shown;
};

const std::vector<ExportShape>& export_shapes();

}  // namespace qvnbook::testing

#endif
