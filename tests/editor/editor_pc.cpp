#include "tests/editor/editor_pc.h"

#include <fstream>
#include <iterator>

namespace qvn::test {

namespace fs = std::filesystem;

void copy_sample_book(const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(QVN_SAMPLE_BOOK_DIR))
    fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

EditorPc::EditorPc(Setup setup) {
  drive_.put_dos_program("QVNEDIT.COM");
  if (setup.with_dialer) {
    drive_.put_dos_program("QVNLOAD.COM");
    drive_.put_dos_program("QVND.000");
  }
  if (setup.sample_book)
    copy_sample_book(book_dir());
  else
    fs::create_directories(book_dir());
  vpc::testing::VirtualPcOptions o;
  o.drives = {{'C', drive_.path()}};
  o.environment = {{"QVNK", "C:\\BOOK"}, {"TEMP", "C:\\"}};
  pc_ = std::make_unique<vpc::testing::VirtualPc>(o);
}

int EditorPc::quit() {
  pc_->type("{Esc}");
  if (!pc_->run_until([this] { return pc_->at_prompt(); }, 30)) return -1;
  return pc_->last_return_code();
}

std::optional<std::string> EditorPc::chosen_row() const {
  // The list's rows are screen rows 3-21 (0-based); the chosen one is
  // black on cyan.
  for (int row = 3; row <= 21; ++row) {
    if (pc_->attr(2, row) != 0x30) continue;
    std::string text = pc_->row_text(row).substr(2, 76);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  return std::nullopt;
}

std::string EditorPc::book_bytes() const {
  std::string all;
  for (const char* name : {"QUORV.CFG", "QUORV.DAT", "QUORV.IDX", "QUORV.CDX"}) all += file_bytes(book_dir() / name);
  return all;
}

}  // namespace qvn::test
