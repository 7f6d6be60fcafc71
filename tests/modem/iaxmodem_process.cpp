#include "tests/modem/iaxmodem_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace qvn::test {
namespace {

constexpr const char* kConfigFolder = "/etc/iaxmodem";

// A UDP port free at this moment, for the modem's own end of its calls
// (iaxmodem takes 0 for its default, 4569, which parallel runs would share).
std::uint16_t free_udp_port() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (s >= 0) ::close(s);
  return port;
}

}  // namespace

std::optional<fs::path> IaxmodemProcess::installed() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/usr/sbin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path program = fs::path(dir) / "iaxmodem";
    if (::access(program.c_str(), X_OK) == 0 && fs::is_directory(kConfigFolder)) return program;
  }
  return std::nullopt;
}

IaxmodemProcess::IaxmodemProcess(const fs::path& program, const fs::path& folder, std::uint16_t peer_port)
    : device_(folder / "ttyIAX"), output_(folder / "iaxmodem.out") {
  const fs::path config = fs::absolute(folder) / "modem";
  std::ofstream(config) << "device " << device_.string() << "\n"
                        << "owner root:root\nmode 660\n"
                        << "port " << free_udp_port() << "\n"
                        << "refresh 0\n"
                        << "server 127.0.0.1:" << peer_port << "\n"
                        << "peername qvn\nsecret qvn\ncidname qvn\ncidnumber 1\ncodec slinear\n";
  // From /etc/iaxmodem two steps lead to the root.
  std::string prog = program.string(), name = "../.." + config.string();
  char* argv[] = {prog.data(), name.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (::posix_spawn(&pid_, prog.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

IaxmodemProcess::~IaxmodemProcess() {
  // Only a child that was started: a pid of 0 or -1 would signal a whole
  // process group or every process.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

bool IaxmodemProcess::ready() const {
  for (int i = 0; i < 500 && pid_ > 0; ++i) {
    std::error_code error;
    if (fs::exists(device_, error)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string IaxmodemProcess::output() const {
  std::stringstream s;
  s << std::ifstream(output_).rdbuf();
  return s.str();
}

}  // namespace qvn::test
