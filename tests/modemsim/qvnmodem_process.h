// qvnmodem as a test's child process: it listens on a free loopback port,
// writes the port and a log of every byte into a folder, and is stopped when
// this object goes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace qvn::test {

class QvnmodemProcess {
 public:
  QvnmodemProcess(const std::string& program, const std::filesystem::path& folder, const std::string& scenario)
      : port_file_(folder / "modem.port"), log_(folder / "modem.log") {
    std::string prog = program, pf = "--port-file", pfv = port_file_, lg = "--log", lgv = log_, sc = scenario;
    char* argv[] = {prog.data(), pf.data(), pfv.data(), lg.data(), lgv.data(), sc.data(), nullptr};
    if (::posix_spawn(&pid_, prog.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~QvnmodemProcess() {
    // Only a child still running is stopped: a pid of 0 or -1 would signal a
    // whole process group or every process.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  QvnmodemProcess(const QvnmodemProcess&) = delete;
  QvnmodemProcess& operator=(const QvnmodemProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // The port it listens on, once it has written it (0 when it never does).
  int port() const {
    for (int i = 0; i < 500 && !std::filesystem::exists(port_file_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int port = 0;
    std::ifstream(port_file_) >> port;
    return port;
  }

  // qvnmodem ends when its client goes: its exit status, or nothing when it
  // has not ended within the limit.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  std::string log() const {
    std::stringstream s;
    s << std::ifstream(log_, std::ios::binary).rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path port_file_, log_;
  pid_t pid_ = -1;
};

}  // namespace qvn::test
