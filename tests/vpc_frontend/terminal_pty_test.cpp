// qvnpc in a pseudo-terminal, as a user's terminal window runs it: the main
// job (QVNLOAD resident on the sample book) on an 80 x 24 window, read back
// through a small model of the terminal that keeps what the window shows.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vpc/testing/virtual_pc.h"

namespace qvn::vpc::testing {
namespace {

namespace fs = std::filesystem;

// What an xterm-like window shows of the runner's output: the cells, the
// cursor and the title. It knows the few sequences the runner writes; the
// rest (colours, modes) change nothing it keeps.
class WindowModel {
 public:
  WindowModel(int columns, int rows) : columns_(columns), rows_(rows), cells_(rows, std::vector<std::string>(columns, " ")) {}

  void feed(const std::string& bytes) {
    for (const char ch : bytes) byte(static_cast<unsigned char>(ch));
  }

  std::string row(int r) const {
    std::string s;
    for (const auto& c : cells_[r]) s += c;
    return s;
  }
  std::string text() const {
    std::string s;
    for (int r = 0; r < rows_; ++r) s += row(r) + "\n";
    return s;
  }
  bool shows(const std::string& what) const { return text().find(what) != std::string::npos; }
  const std::string& title() const { return title_; }
  const std::vector<std::string>& titles() const { return titles_; }
  int cursor_row() const { return row_; }

 private:
  void put(const std::string& glyph) {
    if (row_ < rows_ && column_ < columns_) cells_[row_][column_] = glyph;
    if (column_ < columns_ - 1) ++column_;  // line wrap is off
  }

  void byte(unsigned char b) {
    switch (state_) {
      case State::kText:
        if (b == 0x1B) {
          state_ = State::kEscape;
        } else if (b >= 0xC0) {
          glyph_ = std::string(1, static_cast<char>(b));
          state_ = State::kUtf8;
        } else if (b >= 0x20) {
          put(std::string(1, static_cast<char>(b)));
        }
        return;
      case State::kUtf8:
        if ((b & 0xC0) == 0x80) {
          glyph_ += static_cast<char>(b);
          const auto lead = static_cast<unsigned char>(glyph_[0]);
          const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
          if (glyph_.size() == length) {
            put(glyph_);
            state_ = State::kText;
          }
          return;
        }
        state_ = State::kText;
        return byte(b);
      case State::kEscape:
        state_ = State::kText;
        if (b == '[') {
          state_ = State::kCsi;
          params_.clear();
        } else if (b == ']') {
          state_ = State::kOsc;
          params_.clear();
        } else if (b == '(') {
          state_ = State::kCharset;
        } else if (b == '7') {
          saved_ = {row_, column_};
        } else if (b == '8') {
          row_ = saved_[0];
          column_ = saved_[1];
        }
        return;
      case State::kCharset:
        state_ = State::kText;
        return;
      case State::kOsc:
        if (b == 0x07) {
          state_ = State::kText;
          if (params_.starts_with("0;") || params_.starts_with("2;")) {
            title_ = params_.substr(2);
            titles_.push_back(title_);
          }
        } else {
          params_ += static_cast<char>(b);
        }
        return;
      case State::kCsi:
        if (b >= 0x40 && b <= 0x7E) {
          state_ = State::kText;
          csi(static_cast<char>(b));
        } else {
          params_ += static_cast<char>(b);
        }
        return;
    }
  }

  void csi(char final) {
    if (!params_.empty() && params_[0] == '?') return;
    const int first = std::atoi(params_.c_str());
    const auto semicolon = params_.find(';');
    const int second = semicolon == std::string::npos ? 0 : std::atoi(params_.c_str() + semicolon + 1);
    if (final == 'H') {
      row_ = std::max(first, 1) - 1;
      column_ = std::max(second, 1) - 1;
    } else if (final == 'J' && first == 2) {
      for (auto& r : cells_) r.assign(columns_, " ");
    } else if (final == 'K') {
      for (int c = column_; c < columns_; ++c) cells_[row_][c] = " ";
    }
  }

  enum class State { kText, kUtf8, kEscape, kCsi, kOsc, kCharset };
  int columns_, rows_;
  std::vector<std::vector<std::string>> cells_;
  State state_ = State::kText;
  std::string params_, glyph_, title_;
  std::vector<std::string> titles_;
  int row_ = 0, column_ = 0;
  std::array<int, 2> saved_{};
};

// qvnpc running the main job in a pseudo-terminal of the given size.
class PtyRun {
 public:
  PtyRun(const fs::path& drive, int columns, int rows) : window_(columns, rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      const std::string c = "C=" + drive.string();
      ::execl(QVNPC_PATH, QVNPC_PATH, "--drive", c.c_str(), "--env", "QVNK=C:\\BOOK", "--env", "TEMP=C:\\",
              "--ems-kb", "1024", "--run", "QVNLOAD.COM", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  void type(const std::string& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }

  // Reads the output until the window satisfies the condition (true) or
  // the seconds pass, or qvnpc ends (false).
  bool await(const std::function<bool(const WindowModel&)>& condition, double seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition(window_)) {
      if (std::chrono::steady_clock::now() > until || !pump(100)) return condition(window_);
    }
    return true;
  }
  bool await_text(const std::string& text, double seconds = 30) {
    return await([&](const WindowModel& w) { return w.shows(text); }, seconds);
  }

  // Waits for qvnpc to end; its exit status, or -1.
  int wait_exit(double seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      pump(100);
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        while (pump(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }

  const WindowModel& window() const { return window_; }
  const std::string& output() const { return output_; }

 private:
  bool pump(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return timeout_ms > 0;
    char buf[4096];
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    window_.feed(std::string(buf, static_cast<std::size_t>(n)));
    return true;
  }

  WindowModel window_;
  std::string output_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
};

class MainJobInAPty : public ::testing::Test {
 protected:
  MainJobInAPty() {
    for (const char* program : {"QVNLOAD.COM", "QVND.000"})
      fs::copy_file(fs::path(QVN_DOS_DIR) / program, drive.path() / program);
    fs::create_directories(drive.path() / "BOOK");
    for (const auto& entry : fs::directory_iterator(QVN_SAMPLE_BOOK_DIR))
      fs::copy_file(entry.path(), drive.path() / "BOOK" / entry.path().filename());
  }
  TempDrive drive;
};

// A line of the pop-up window only.
constexpr char kPopupTitle[] = "F2=Dial    F4=Manual";

TEST_F(MainJobInAPty, On80x24ThePromptAndTypedTextStayInViewAfterTheScreenScrolls) {
  PtyRun run(drive.path(), 80, 24);
  ASSERT_TRUE(run.await_text("C:\\>")) << run.window().text();
  for (int i = 0; i < 6; ++i) run.type("DIR\r");
  run.type("ECHO typed at the bottom");
  ASSERT_TRUE(run.await_text("C:\\>ECHO typed at the bottom")) << run.window().text();
  // The guest's screen scrolled past 24 rows: the view is its last 24.
  EXPECT_EQ(run.window().cursor_row(), 23) << run.window().text();
  EXPECT_FALSE(run.window().shows("needs 80x25")) << "the notice hides nothing";
  EXPECT_NE(run.window().title().find("needs 80x25, this terminal is 80x24"), std::string::npos)
      << run.window().title();
  run.type("\x1dq");
  EXPECT_EQ(run.wait_exit(), 0);
}

TEST_F(MainJobInAPty, OptionPeriodsCharacterAndTheCtrlRightBracketPromptPopTheDialerUp) {
  PtyRun run(drive.path(), 80, 25);
  ASSERT_TRUE(run.await_text("C:\\>")) << run.window().text();
  // "≥", as macOS Terminal sends Option with the period key.
  run.type("\xe2\x89\xa5");
  ASSERT_TRUE(run.await_text(kPopupTitle)) << run.window().text();
  run.type("\x1b");
  ASSERT_TRUE(run.await([](const WindowModel& w) { return !w.shows(kPopupTitle); })) << run.window().text();

  run.type("\x1d");
  ASSERT_TRUE(run.await_text(".  Alt+period    q  quit    Esc  back")) << run.window().text();
  run.type(".");
  ASSERT_TRUE(run.await_text(kPopupTitle)) << run.window().text();
  EXPECT_FALSE(run.window().shows("Alt+period    q  quit")) << "the prompt is gone";
  run.type("\x1b");
  ASSERT_TRUE(run.await([](const WindowModel& w) { return !w.shows(kPopupTitle); })) << run.window().text();

  // The serial line's state is in the title; the title is restored at the end.
  EXPECT_NE(run.window().title().find("COM1 sim: on hook"), std::string::npos) << run.window().title();
  run.type("\x1dq");
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_NE(run.output().rfind("\x1b[23;0t"), std::string::npos) << "the saved title is popped";
  EXPECT_GT(run.output().rfind("\x1b[23;0t"), run.output().rfind("COM1 sim: on hook"));
}

}  // namespace
}  // namespace qvn::vpc::testing
