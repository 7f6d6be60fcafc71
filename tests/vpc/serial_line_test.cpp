// The lines that plug into a serial port, each on its own: their forms on the
// command line, a TCP peer, a host device on a pseudo-terminal with its lock,
// and the simulated modem with its status and on-dial command.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "vpc/serial/host_serial_line.h"
#include "vpc/serial/line_spec.h"
#include "vpc/serial/serial_log.h"
#include "vpc/serial/sim_line.h"
#include "vpc/serial/socket_line.h"
#include "vpc/serial/uucp_lock.h"
#include "vpc/testing/pseudo_terminal.h"

namespace qvn::vpc::serial {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "qvn-serial-XXXXXX").string();
    path_ = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Waits (in real time) until pred holds, for at most two seconds.
template <typename F>
bool eventually(F pred) {
  for (int i = 0; i < 200; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

std::string drain(SerialLine& line) {
  std::string s;
  while (auto b = line.read(0)) s += static_cast<char>(*b);
  return s;
}

TEST(LineSpec, FormsOfTheCommandLine) {
  struct Case {
    const char* text;
    LineSpec::Kind kind;
    const char* error;  // part of the message, or null when valid
  } cases[] = {
      {"sim", LineSpec::Kind::kSim, nullptr},
      {"sim:busy=2,then=silent", LineSpec::Kind::kSim, nullptr},
      {"sim:busy=x", LineSpec::Kind::kSim, "busy"},
      {"tcp:localhost:5555", LineSpec::Kind::kTcp, nullptr},
      {"tcp:[::1]:5555", LineSpec::Kind::kTcp, nullptr},
      {"tcp:localhost", LineSpec::Kind::kTcp, "tcp:HOST:PORT"},
      {"tcp:localhost:0", LineSpec::Kind::kTcp, "tcp:HOST:PORT"},
      {"listen:0", LineSpec::Kind::kListen, nullptr},
      {"listen:70000", LineSpec::Kind::kListen, "listen:PORT"},
      {"/dev/ttyUSB0", LineSpec::Kind::kDevice, nullptr},
      {"none", LineSpec::Kind::kNone, nullptr},
      {"ttyUSB0", LineSpec::Kind::kNone, "/dev/ttyUSB0"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto spec = parse_line_spec(c.text, error);
    if (c.error == nullptr) {
      ASSERT_TRUE(spec) << c.text << ": " << error;
      EXPECT_EQ(spec->kind, c.kind) << c.text;
    } else {
      EXPECT_FALSE(spec) << c.text;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
  }
  std::string error;
  const auto spec = parse_line_spec("tcp:[::1]:5555", error);
  EXPECT_EQ(spec->host, "::1");
  EXPECT_EQ(spec->port, 5555);
}

TEST(SocketLine, ListeningLineCarriesRawBytesBothWaysAndTakesTheNextPeer) {
  const auto line = SocketLine::listen(0);
  std::atomic<int> wakes{0};
  line->set_wake([&] { ++wakes; });
  EXPECT_TRUE(line->needs_real_time());
  EXPECT_EQ(line->inputs(), 0);
  line->write('x', 0);  // nobody there: dropped

  for (int round = 0; round < 2; ++round) {
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(line->local_port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_TRUE(eventually([&] { return line->inputs() == (kInputCts | kInputDsr | kInputDcd); }));
    EXPECT_EQ(line->status(), "connected");
    ASSERT_EQ(::send(peer, "\xFF\x11OK\r\n", 6, 0), 6);
    std::string got;
    ASSERT_TRUE(eventually([&] {
      got += drain(*line);
      return got.size() == 6;
    }));
    EXPECT_EQ(got, "\xFF\x11OK\r\n") << "no byte is interpreted";
    line->write('A', 0);
    line->write(0x00, 0);
    char back[2] = {};
    ASSERT_EQ(::recv(peer, back, 2, MSG_WAITALL), 2);
    EXPECT_EQ(std::string(back, 2), std::string("A\0", 2));
    ::close(peer);
    ASSERT_TRUE(eventually([&] { return line->inputs() == 0; }));
  }
  EXPECT_GT(wakes.load(), 0);
}

// A peer of a listening line, connected to it; receive_buffer sets a small
// SO_RCVBUF, so that a peer that never reads holds little.
int connect_peer(std::uint16_t port, int receive_buffer = 0) {
  const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receive_buffer > 0) ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return peer;
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

TEST(SocketLine, APeerThatNeverReadsFillsABoundedQueueAndTheRestIsDropped) {
  const auto line = SocketLine::listen(0, 64);
  const int peer = connect_peer(line->local_port(), 4096);
  ASSERT_TRUE(eventually([&] { return line->inputs() != 0; }));
  // Far more than the socket's buffers and the queue hold; a write that
  // waited for the peer would never come back.
  auto writing = std::async(std::launch::async, [&] {
    for (long n = 0; n < 4'000'000; ++n)
      if (!line->write(static_cast<std::uint8_t>(n), 0)) return n;
    return -1L;
  });
  const bool came_back = writing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!came_back) ::shutdown(peer, SHUT_RDWR);  // frees a write stuck in send()
  ASSERT_TRUE(came_back) << "a write waited for the peer";
  const long accepted = writing.get();
  EXPECT_GT(accepted, 64) << "the queue takes bytes before it drops";
  EXPECT_LT(accepted, 1'000'000) << "the bytes held for the peer are bounded";
  // The queue goes out as the peer reads, in order.
  std::vector<std::uint8_t> got(static_cast<std::size_t>(accepted));
  ASSERT_EQ(::recv(peer, got.data(), got.size(), MSG_WAITALL), accepted);
  for (long n = 0; n < accepted; ++n) ASSERT_EQ(got[static_cast<std::size_t>(n)], static_cast<std::uint8_t>(n)) << n;
  ::close(peer);
}

TEST(SocketLine, AFloodFromThePeerIsHeldToTheQueueAndShowsAsAnOverrun) {
  const auto line = SocketLine::listen(0, 1024);
  const int peer = connect_peer(line->local_port());
  ASSERT_TRUE(eventually([&] { return line->inputs() != 0; }));
  const std::string flood(1 << 20, 'x');
  ASSERT_EQ(::send(peer, flood.data(), flood.size(), MSG_NOSIGNAL), static_cast<ssize_t>(flood.size()));
  ::close(peer);
  // Everything sent has been taken off the socket once the line sees the peer leave.
  ASSERT_TRUE(eventually([&] { return line->inputs() == 0; }));
  EXPECT_EQ(drain(*line).size(), 1024u);
  EXPECT_TRUE(line->take_overrun());
  EXPECT_FALSE(line->take_overrun()) << "the news is taken once";
}

TEST(SocketLine, APeerThatLeavesGivesBackItsDescriptorAndPeersKeepComing) {
  const auto line = SocketLine::listen(0);
  const std::size_t before = open_descriptors();
  for (int round = 0; round < 40; ++round) {
    const int peer = connect_peer(line->local_port());
    ASSERT_TRUE(eventually([&] { return line->inputs() != 0; })) << round;
    ::close(peer);
    ASSERT_TRUE(eventually([&] { return line->inputs() == 0; })) << round;
  }
  EXPECT_EQ(open_descriptors(), before);
}

// With no descriptor left for a new peer, the listener stays readable: the
// line waits between its tries instead of spinning, and takes the peer once
// a descriptor is free again.
TEST(SocketLine, APeerThatCannotBeTakenForWantOfDescriptorsDoesNotMakeTheLineSpin) {
  const auto line = SocketLine::listen(0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Every descriptor taken but one, for the peer's end here: none is left
  // for the line's accept.
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
  ASSERT_FALSE(fillers.empty());
  ::close(fillers.back());
  fillers.pop_back();
  const int peer = connect_peer(line->local_port());
  ASSERT_GE(peer, 0);
  const auto cpu = [] {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  const auto cpu_before = cpu();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto burnt = cpu() - cpu_before;
  EXPECT_EQ(line->inputs(), 0) << "no descriptor for the peer";
  for (const int fd : fillers) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_LT(burnt, std::chrono::milliseconds(150)) << "the line spun in accept";
  EXPECT_TRUE(eventually([&] { return line->inputs() != 0; })) << "the peer is taken once it can be";
  ::close(peer);
}

TEST(SocketLine, ConnectingToNobodyIsAnErrorAtOnce) {
  // A port that was free a moment ago.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  const std::uint16_t port = ntohs(a.sin_port);
  ::close(s);
  try {
    SocketLine::connect("127.0.0.1", port);
    FAIL() << "connected to nobody";
  } catch (const LineError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot connect"), std::string::npos) << e.what();
  }
}

using PtyPair = testing::PseudoTerminal;

TEST(HostSerialLine, APseudoTerminalCarriesBytesAtTheProgrammedFrameAndHoldsTheLock) {
  PtyPair pty;
  TempDir locks;
  {
    HostSerialLine line(pty.slave(), locks.path());
    const fs::path lock = locks.path() / UucpLock::lock_name(fs::canonical(pty.slave()));
    ASSERT_TRUE(fs::exists(lock));
    std::ifstream in(lock);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    char expected[16];
    std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(::getpid()));
    EXPECT_EQ(content, expected);

    line.set_format({96, 7, 'E', 1});
    termios t{};
    const int probe = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(::tcgetattr(probe, &t), 0);
    ::close(probe);
    // The rate only: Linux keeps a pseudo-terminal at 8 bits without parity.
    EXPECT_EQ(::cfgetospeed(&t), B1200);
    EXPECT_EQ(line.status(), "1200 7E1");
    EXPECT_EQ(line.inputs(), kInputCts | kInputDsr) << "a pseudo-terminal has no modem lines to report";

    line.write('A', 0);
    line.write('T', 0);
    // The line's writer may hand the two bytes to the device one at a time.
    std::string got;
    while (got.size() < 2) {
      pollfd p{pty.master(), POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 2000), 1) << "after " << got.size() << " bytes";
      char buffer[2];
      const ssize_t n = ::read(pty.master(), buffer, 2 - got.size());
      ASSERT_GT(n, 0);
      got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "AT");
    ASSERT_EQ(::write(pty.master(), "OK\r\n", 4), 4);
    std::string back;
    ASSERT_TRUE(eventually([&] {
      back += drain(line);
      return back.size() == 4;
    }));
    EXPECT_EQ(back, "OK\r\n");
  }
  EXPECT_TRUE(fs::is_empty(locks.path())) << "the lock goes with the line";
}

TEST(HostSerialLine, MissingLockedAndStaleLockedDevices) {
  PtyPair pty;
  TempDir locks;
  try {
    HostSerialLine line("/dev/qvn-no-such-tty", locks.path());
    FAIL();
  } catch (const LineError& e) {
    EXPECT_NE(std::string(e.what()).find("no such device"), std::string::npos) << e.what();
  }
  std::ofstream(locks.path() / "plain-file");
  try {
    HostSerialLine line(locks.path() / "plain-file", locks.path());
    FAIL();
  } catch (const LineError& e) {
    EXPECT_NE(std::string(e.what()).find("not a serial device"), std::string::npos) << e.what();
  }
  fs::remove(locks.path() / "plain-file");

  const fs::path lock = locks.path() / UucpLock::lock_name(fs::canonical(pty.slave()));
  const auto write_lock = [&](pid_t pid) {
    std::ofstream out(lock);
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    out << text;
  };
  // A live process that is not this one: the parent of the test.
  write_lock(::getppid());
  try {
    HostSerialLine line(pty.slave(), locks.path());
    FAIL() << "a lock of a live process was ignored";
  } catch (const LineError& e) {
    EXPECT_NE(std::string(e.what()).find("locked by process " + std::to_string(::getppid())), std::string::npos)
        << e.what();
  }
  // A process that has ended.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  write_lock(child);
  EXPECT_NO_THROW(HostSerialLine(pty.slave(), locks.path())) << "a stale lock is removed";
  EXPECT_FALSE(fs::exists(lock));
}

// A link to the device (as /dev/ttyIAX0 to /dev/pts/3): programs lock the
// one name or the other, so both are locked, and both are given back with
// the device's own settings.
TEST(HostSerialLine, ALinkIsLockedUnderBothNamesAndTheDeviceIsPutBackAsItWas) {
  PtyPair pty;
  TempDir locks;
  const fs::path link = locks.path() / "ttyLINK";
  fs::create_symlink(pty.slave(), link);
  // As a terminal program leaves it: canonical, with echo.
  termios cooked = pty.mode();
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_iflag |= ICRNL;
  cooked.c_oflag |= OPOST | ONLCR;
  pty.set_mode(cooked);
  const termios before = pty.mode();
  const fs::path by_device = locks.path() / UucpLock::lock_name(fs::canonical(pty.slave()));
  const fs::path by_link = locks.path() / UucpLock::lock_name(link);
  ASSERT_NE(by_device, by_link);
  {
    HostSerialLine line(link, locks.path());
    EXPECT_TRUE(fs::exists(by_device));
    EXPECT_TRUE(fs::exists(by_link));
    EXPECT_EQ(pty.mode().c_lflag & ICANON, 0u) << "raw while the line has it";
  }
  EXPECT_FALSE(fs::exists(by_device));
  EXPECT_FALSE(fs::exists(by_link));
  const termios after = pty.mode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);

  // Another program's lock under the link's name alone keeps the line out,
  // and leaves no lock of ours behind.
  {
    std::ofstream out(by_link);
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getppid()));
    out << text;
  }
  EXPECT_THROW(HostSerialLine(link, locks.path()), LineError);
  EXPECT_FALSE(fs::exists(by_device));
  EXPECT_TRUE(fs::exists(by_link));
}

// Runs the modem to t, taking every byte it has for the PC.
std::string run_modem(SimLine& line, Cycles& now, Cycles until) {
  std::string got;
  while (true) {
    if (auto b = line.read(now)) {
      got += static_cast<char>(*b);
      continue;
    }
    const Cycles next = line.next_event();
    if (next > until) break;
    now = std::max(now, next);
  }
  now = until;
  return got;
}

void type(SimLine& line, Cycles& now, std::string_view text) {
  for (const char c : text) {
    line.write(static_cast<std::uint8_t>(c), now);
    now += kCyclesPerSecond / 120;
  }
}

TEST(SimLine, ShowsTheCallAndHandsTheDialledNumberAndDialStringToTheOnDialCommandByEnvironmentOnly) {
  TempDir dir;
  const fs::path out = dir.path() / "dialled";
  std::string error;
  // The command's text is fixed; a number could never become part of it.
  const auto spec = parse_line_spec(
      "sim:busy=1,then=silent,on-dial=printf '%s %s|' \"$QVN_DIAL_NUMBER\" "
      "\"$QVN_DIAL_STRING\" >> '" +
          out.string() + "'",
      error);
  ASSERT_TRUE(spec) << error;
  SimLine line(spec->scenario, spec->scenario_text);
  EXPECT_EQ(line.status(), "on hook");
  EXPECT_EQ(line.inputs(), kInputCts | kInputDsr);
  Cycles now = 0;
  type(line, now, "ATE0\r");
  EXPECT_NE(run_modem(line, now, now + kCyclesPerSecond).find("OK"), std::string::npos);
  // The dialer pads a number's groups to their widths; the status shows one blank between them.
  type(line, now, "ATDT   9,555-1234   ,$(x)\r");
  EXPECT_TRUE(line.in_call());
  EXPECT_EQ(line.status(), "ATDT 9,555-1234 ,$(x) - dialling");
  EXPECT_NE(run_modem(line, now, now + 20 * kCyclesPerSecond).find("BUSY"), std::string::npos);
  EXPECT_FALSE(line.in_call());
  EXPECT_EQ(line.status(), "ATDT 9,555-1234 ,$(x) - BUSY - on hook");
  type(line, now, "ATDT5551234\r");
  EXPECT_EQ(line.status(), "ATDT5551234 - BUSY - redialling");
  run_modem(line, now, now + 30 * kCyclesPerSecond);
  EXPECT_TRUE(line.in_call()) << "a silent line keeps the modem off hook";
  // Each dial starts its command at once and does not wait for it, so the two
  // may finish in either order on a busy machine.
  std::string s;
  const auto both = [&] {
    std::ifstream in(out);
    s.assign(std::istreambuf_iterator<char>(in), {});
    return s.size() >= 43;
  };
  for (int i = 0; i < 5 && !both(); ++i) eventually(both);
  EXPECT_TRUE(s == "95551234 T9,555-1234,$(x)|5551234 T5551234|" || s == "5551234 T5551234|95551234 T9,555-1234,$(x)|")
      << s;
}

TEST(SerialLog, OneLinePerByteWithItsTimeAndDirection) {
  EXPECT_EQ(format_serial_byte({1, true, 'A', kCyclesPerSecond / 15}), "0.066666 COM1 out 41 A");
  EXPECT_EQ(format_serial_byte({3, false, 0x0D, 5 * kCyclesPerSecond}), "5.000000 COM3 in 0D");
  EXPECT_EQ(format_serial_byte({2, false, ' ', 0}), "0.000000 COM2 in 20");
  EXPECT_EQ(format_serial_byte({1, true, 'A', 0, true}), "0.000000 COM1 out 41 A dropped");
  EXPECT_EQ(format_serial_byte({1, true, 0x11, 0, true}), "0.000000 COM1 out 11 dropped");
}

}  // namespace
}  // namespace qvn::vpc::serial
