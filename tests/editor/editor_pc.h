// QVNEDIT running in the virtual PC on a book in C:\BOOK (the sample book,
// or none), with the host tool's view of the same files at hand.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tools/qvnbook/address_book.h"
#include "vpc/testing/virtual_pc.h"

namespace qvn::test {

class EditorPc {
 public:
  struct Setup {
    bool sample_book = true;
    bool with_dialer = false;  // QVNLOAD.COM and QVND.000 on the drive too
  };
  explicit EditorPc(Setup setup);
  EditorPc() : EditorPc(Setup{}) {}

  // Types QVNEDIT BOOK and runs until the editor waits for a key.
  void start() { pc_->type("QVNEDIT BOOK{Enter}"); }
  bool type(const std::string& script) { return pc_->type(script); }
  // Esc on the list screen; the editor's exit code, -1 when it did not end.
  int quit();

  // The text of the chosen list row (the contact Enter edits), trimmed.
  std::optional<std::string> chosen_row() const;

  std::filesystem::path book_dir() const { return drive_.path() / "BOOK"; }
  qvnbook::AddressBook book() const { return qvnbook::AddressBook(book_dir()); }
  // The four files' bytes, to compare a book before and after.
  std::string book_bytes() const;

  vpc::testing::VirtualPc& pc() { return *pc_; }
  vpc::testing::TempDrive& drive() { return drive_; }

 private:
  vpc::testing::TempDrive drive_;
  std::unique_ptr<vpc::testing::VirtualPc> pc_;
};

// A copy of the sample book in a scratch folder, for qvnbook to change
// the same way.
void copy_sample_book(const std::filesystem::path& to);
std::string file_bytes(const std::filesystem::path& path);

}  // namespace qvn::test
