// The test modem as DOSBox meets it: a TCP client on the port it wrote.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/modemsim/qvnmodem_process.h"

namespace {

namespace fs = std::filesystem;

using qvn::test::QvnmodemProcess;

// Reads until `expected` has come or the time is up.
std::string read_until(int fd, const std::string& expected, std::chrono::seconds limit) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (got.find(expected) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(Qvnmodem, AnswersAClientOnItsPortLogsBothWaysAndEndsWhenTheClientGoes) {
  char pattern[] = "/tmp/qvnmodem-test-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  {
    QvnmodemProcess modem(QVNMODEM_PATH, folder, "then=busy");
    ASSERT_TRUE(modem.started());
    const int port = modem.port();
    ASSERT_GT(port, 0);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string command = "ATE0S6=0DT12\r";
    ASSERT_EQ(::send(fd, command.data(), command.size(), 0), static_cast<ssize_t>(command.size()));
    // The line is echoed before its E0 takes effect.
    EXPECT_EQ(read_until(fd, "BUSY\r\n", std::chrono::seconds(10)), command + "\r\nBUSY\r\n");
    ::close(fd);
    EXPECT_EQ(modem.wait_for_exit(std::chrono::seconds(30)), 0);
    const std::string log = modem.log();
    EXPECT_NE(log.find(" in 41\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" dial 12\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" out 42\n"), std::string::npos) << log;
  }
  fs::remove_all(folder);
}

}  // namespace
