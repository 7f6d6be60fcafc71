#include "tests/dialer/dialer_pc.h"

namespace qvn::test {

DialerPc::DialerPc(const AddressBook& book, DialerPcSetup setup) {
  book.write(drive_.path() / setup.book_folder, setup.files);
  drive_.put_dos_program("QVND.000");  // what KEYSNAP starts through EXEC
  drive_.put_dos_program("QVND.COM");  // what a user types at the prompt
  drive_.put_dos_program("KEYSNAP.COM");
  vpc::testing::VirtualPcOptions options;
  options.drives = {{'C', drive_.path()}};
  options.environment = setup.environment_before;
  if (setup.qvnk) options.environment.emplace_back("QVNK", *setup.qvnk);
  pc_ = std::make_unique<vpc::testing::VirtualPc>(options);
}

void DialerPc::start(const std::string& command) { pc_->type(command + "{Enter}"); }

int DialerPc::wait_for_end() {
  if (!pc_->run_until([this] { return pc_->at_prompt(); }, 30)) return -1;
  return pc_->last_return_code();
}

std::string DialerPc::interior_text(int column, int row, int count) const {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += static_cast<char>(pc_->cell(kInteriorLeft + column - 1 + i, kInteriorTop + row - 1));
  return text;
}

std::uint8_t DialerPc::interior_attr(int column, int row) const {
  return pc_->attr(kInteriorLeft + column - 1, kInteriorTop + row - 1);
}

bool DialerPc::interior_attrs_are(int column, int row, int count, std::uint8_t attr) const {
  for (int i = 0; i < count; ++i)
    if (interior_attr(column + i, row) != attr) return false;
  return true;
}

}  // namespace qvn::test
