// The far end of a soft modem's calls for the tests: a small IAX2 peer (RFC
// 5456) on a free UDP port of 127.0.0.1, run on a thread of its own. It
// accepts each call the modem places (NEW) in signed linear audio and then
// answers it as told, BUSY or RINGING, and acknowledges every full frame.
//
// A full frame, all big-endian:
//
// | Offset | Width | Field                                                  |
// |--------|-------|--------------------------------------------------------|
// | 0      | 2     | F bit (1: full frame), source call number (15 bits)    |
// | 2      | 2     | R bit (retransmission), destination call number        |
// | 4      | 4     | timestamp, milliseconds since the call began           |
// | 8      | 1     | outbound sequence number                               |
// | 9      | 1     | inbound sequence number (the next one expected)        |
// | 10     | 1     | frame type (4 control, 6 IAX)                          |
// | 11     | 1     | C bit, subclass                                        |
// | 12     | ...   | information elements: type (1), length (1), data       |
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvn::test {

class IaxPeer {
 public:
  enum class Answer { kBusy, kRinging };
  struct Call {
    std::string called_number;  // the CALLED NUMBER of the modem's NEW
    bool hung_up = false;       // the modem sent HANGUP
  };

  // answers[i] answers the modem's call i (0-based); the last one answers
  // every later call.
  explicit IaxPeer(std::vector<Answer> answers);
  ~IaxPeer();
  IaxPeer(const IaxPeer&) = delete;
  IaxPeer& operator=(const IaxPeer&) = delete;

  std::uint16_t port() const { return port_; }
  // The calls so far, in the order the modem placed them.
  std::vector<Call> calls() const;

 private:
  struct Session {
    std::uint16_t ours = 0;    // our call number
    std::uint16_t theirs = 0;  // the modem's
    std::uint8_t out_seq = 0;
    std::uint8_t in_seq = 0;
    std::size_t index = 0;  // in calls_
    std::int64_t started_ms = 0;
  };

  void serve();
  void handle(const std::uint8_t* frame, std::size_t size, const sockaddr_in& from);
  void send(Session& s, std::uint8_t type, std::uint8_t subclass, const std::vector<std::uint8_t>& elements,
            const sockaddr_in& to, std::uint32_t timestamp, bool counted);

  std::vector<Answer> answers_;
  int socket_ = -1;
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::map<std::uint16_t, Session> sessions_;  // by the modem's call number
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::thread thread_;
};

}  // namespace qvn::test
