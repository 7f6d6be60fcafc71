// The dialer running in the virtual PC on a fixture book: the book in
// C:\BOOK (or where the test puts it), QVND.000, QVND.COM and KEYSNAP.COM in C:\, and
// positions given as the pop-up window's interior columns and rows (1-based,
// as the dialer's layout names them).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/dialer/book_fixture.h"
#include "vpc/testing/virtual_pc.h"

namespace qvn::test {

inline constexpr int kInteriorLeft = 10;  // 0-based screen column of interior column 1 is 10
inline constexpr int kInteriorTop = 4;    // 0-based screen row of interior row 1 is 4

struct DialerPcSetup {
  std::optional<std::string> qvnk = "C:\\BOOK";
  std::string book_folder = "BOOK";
  BookFiles files{};
  // Variables set before QVNK, for an environment of a given size.
  std::vector<std::pair<std::string, std::string>> environment_before{};
};

class DialerPc {
 public:
  explicit DialerPc(const AddressBook& book, DialerPcSetup setup = {});

  // Types QVND and Enter at the prompt (from the current directory, or
  // with a path) and runs until the dialer waits for a key.
  void start(const std::string& command = "QVND");
  bool type(const std::string& script) { return pc_->type(script); }
  // Runs until the shell prompt is back; the dialer's return code, or -1.
  int wait_for_end();

  // count cells of interior row `row` from interior column `column`.
  std::string interior_text(int column, int row, int count) const;
  std::uint8_t interior_attr(int column, int row) const;
  // Whether every cell in the range has this attribute.
  bool interior_attrs_are(int column, int row, int count, std::uint8_t attr) const;

  vpc::testing::VirtualPc& pc() { return *pc_; }
  vpc::testing::TempDrive& drive() { return drive_; }

 private:
  vpc::testing::TempDrive drive_;
  std::unique_ptr<vpc::testing::VirtualPc> pc_;
};

}  // namespace qvn::test
