#include "tests/modem/iax_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace qvn::test {
namespace {

constexpr std::uint8_t kTypeControl = 4;
constexpr std::uint8_t kTypeIax = 6;
constexpr std::uint8_t kIaxNew = 1;
constexpr std::uint8_t kIaxAck = 4;
constexpr std::uint8_t kIaxHangup = 5;
constexpr std::uint8_t kIaxAccept = 7;
constexpr std::uint8_t kControlRinging = 3;
constexpr std::uint8_t kControlBusy = 5;
constexpr std::uint8_t kIeCalledNumber = 1;
constexpr std::uint8_t kIeFormat = 9;
constexpr std::uint32_t kFormatSlinear = 0x40;
constexpr std::size_t kHeader = 12;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v));
}

}  // namespace

IaxPeer::IaxPeer(std::vector<Answer> answers) : answers_(std::move(answers)) {
  if (answers_.empty()) answers_.push_back(Answer::kRinging);
  socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(stop_) != 0) {
    if (socket_ >= 0) ::close(socket_);
    throw std::runtime_error("IAX2 peer: no UDP port on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

IaxPeer::~IaxPeer() {
  const char byte = 0;
  (void)!::write(stop_[1], &byte, 1);
  thread_.join();
  ::close(socket_);
  ::close(stop_[0]);
  ::close(stop_[1]);
}

std::vector<IaxPeer::Call> IaxPeer::calls() const {
  const std::lock_guard lock(mutex_);
  return calls_;
}

void IaxPeer::serve() {
  for (;;) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    if (!(fds[0].revents & POLLIN)) continue;
    std::uint8_t frame[4096];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(socket_, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n >= static_cast<ssize_t>(kHeader)) handle(frame, static_cast<std::size_t>(n), from);
  }
}

void IaxPeer::handle(const std::uint8_t* frame, std::size_t size, const sockaddr_in& from) {
  // Mini frames (F bit clear) carry audio and want no answer.
  if (!(frame[0] & 0x80)) return;
  const std::uint16_t theirs = be16(frame) & 0x7FFF;
  const std::uint32_t timestamp = be32(frame + 4);
  const std::uint8_t out_seq = frame[8], type = frame[10], subclass = frame[11] & 0x7F;
  if (type == kTypeIax && subclass == kIaxAck) return;

  const bool is_new = type == kTypeIax && subclass == kIaxNew;
  auto found = sessions_.find(theirs);
  if (found == sessions_.end()) {
    if (!is_new) return;
    Session s;
    s.ours = static_cast<std::uint16_t>(sessions_.size() + 1);
    s.theirs = theirs;
    s.started_ms = now_ms();
    {
      const std::lock_guard lock(mutex_);
      s.index = calls_.size();
      Call call;
      for (std::size_t at = kHeader; at + 2 <= size;) {
        const std::uint8_t ie = frame[at], length = frame[at + 1];
        if (at + 2 + length > size) break;
        if (ie == kIeCalledNumber) call.called_number.assign(reinterpret_cast<const char*>(frame + at + 2), length);
        at += 2 + length;
      }
      calls_.push_back(call);
    }
    found = sessions_.emplace(theirs, s).first;
    Session& session = found->second;
    session.in_seq = static_cast<std::uint8_t>(out_seq + 1);
    send(session, kTypeIax, kIaxAck, {}, from, timestamp, false);
    std::vector<std::uint8_t> format{kIeFormat, 4};
    put32(format, kFormatSlinear);
    const std::uint32_t at = static_cast<std::uint32_t>(now_ms() - session.started_ms);
    send(session, kTypeIax, kIaxAccept, format, from, at, true);
    const Answer answer = answers_[std::min(session.index, answers_.size() - 1)];
    send(session, kTypeControl, answer == Answer::kBusy ? kControlBusy : kControlRinging, {}, from, at + 1, true);
    return;
  }
  // A NEW sent again (its ACK was late) is acknowledged, not answered again.
  Session& session = found->second;
  session.in_seq = static_cast<std::uint8_t>(out_seq + 1);
  send(session, kTypeIax, kIaxAck, {}, from, timestamp, false);
  if (type == kTypeIax && subclass == kIaxHangup) {
    const std::lock_guard lock(mutex_);
    calls_[session.index].hung_up = true;
  }
}

void IaxPeer::send(Session& s, std::uint8_t type, std::uint8_t subclass, const std::vector<std::uint8_t>& elements,
                   const sockaddr_in& to, std::uint32_t timestamp, bool counted) {
  std::vector<std::uint8_t> frame;
  put16(frame, static_cast<std::uint16_t>(0x8000 | s.ours));
  put16(frame, s.theirs);
  put32(frame, timestamp);
  frame.push_back(s.out_seq);
  frame.push_back(s.in_seq);
  frame.push_back(type);
  frame.push_back(subclass);
  frame.insert(frame.end(), elements.begin(), elements.end());
  ::sendto(socket_, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // An ACK takes no sequence number of its own.
  if (counted) ++s.out_seq;
}

}  // namespace qvn::test
