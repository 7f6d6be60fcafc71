// A simulated Hayes-compatible modem, pure and driven by virtual time.
//
// It has no threads and reads no clock: its owner passes every byte from the
// computer in with the moment it arrived (receive), takes the bytes for the
// computer out once they are due (transmit), and asks when the modem next has
// something to do by itself (next_event), so that a machine with a virtual
// clock can run it exactly and a real-time server can sleep until then. Times
// passed in never go back.
//
// Command state. A command line starts with AT (either letter in either case;
// "A/" repeats the last line at once) and ends with the S3 character (CR);
// S5 (backspace) takes back a character, blanks are ignored, and a line longer
// than 255 characters gives ERROR. Each received character is echoed when E1.
// Commands, any case, a missing number meaning 0:
//   En echo on/off    Qn quiet (no result codes)   Vn verbose/numeric results
//   Xn result set 0-4 (BUSY and NO ANSWER need X3 or more)   Mn Ln speaker
//   Z  reset to the stored profile, hang up, ignore the rest of the line
//   &F factory settings   &C &D &K &Q &S &W accepted and ignored
//   Hn hang up (H0) or go off hook (H1)   I identification   A, O: NO CARRIER
//   Sn=v set an S register (0-255)   Sn? show it as three digits
//   D  dial the rest of the line: T tone, P pulse, digits 0-9 (and * # A-D
//      in tone mode), "," pauses S8 seconds, W waits S6 seconds for a dial
//      tone, ";" returns to command state with OK after dialling; other
//      characters (- ( ) and the like) are ignored.
// Results: verbose CR LF text CR LF (S3, S4), numeric the code and CR, none
// when Q1. Codes: 0 OK, 2 RING, 3 NO CARRIER, 4 ERROR, 7 BUSY, 8 NO ANSWER.
//
// Dialling. The modem waits S6 seconds for the dial tone, then dials (a tone
// digit takes 2 x S11 ms, a pulse digit 100 ms a pulse and 750 ms between
// digits), then answers as its Scenario says: BUSY or NO CARRIER or NO ANSWER
// 3 seconds after the last digit and back on hook; RING every 6 seconds; or
// nothing. Any character from the computer while it dials or waits ends the
// call with NO CARRIER, and the character is lost, as on a Hayes modem. The
// dialled digits and the dial string go to the dial observer when the dial
// command is taken.
//
// Flow control (on by default): XOFF (13h) from the computer holds the
// modem's output, XON (11h) lets it go on; neither is a command character.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "modemsim/line_queue.h"
#include "modemsim/scenario.h"

namespace qvn::modemsim {

// One frame of 1 start, 8 data and 1 stop bit at 1200 baud.
inline constexpr Time kFrameTime1200 = std::chrono::nanoseconds(1'000'000'000LL * 10 / 1200);

struct ModemOptions {
  // How long each byte toward the computer takes on the line; 0 when the
  // owner paces the bytes itself.
  Time byte_time = kFrameTime1200;
  bool flow_control = true;
};

enum class Phase {
  kOnHook,    // command state, line idle
  kDialling,  // off hook, waiting for the dial tone or dialling
  kWaiting,   // dialled, waiting for the far end as the scenario says
  kOffHook,   // command state with the line held (H1, or a dial ending in ";")
};

enum class ResultCode { kOk = 0, kRing = 2, kNoCarrier = 3, kError = 4, kBusy = 7, kNoAnswer = 8 };
std::string_view result_text(ResultCode code);

struct ModemStatus {
  Phase phase = Phase::kOnHook;
  std::string dial_string;                // what followed D in the last dial command, blanks left out
  std::optional<ResultCode> last_result;  // the last result the modem reached, sent or not (Q1)
  int dials = 0;                          // dial commands taken
  int hang_ups = 0;                       // H0 commands
  int resets = 0;                         // Z commands
  bool held = false;                      // the computer has sent XOFF and not yet XON
};

// One dial command as the modem took it.
struct Dial {
  std::string digits;       // the digits dialled: 0-9, in tone mode * # A-D too
  std::string dial_string;  // all that followed D, blanks left out: T or P,
                            // pauses, waits, the digits and the rest
};

class HayesModem {
 public:
  explicit HayesModem(Scenario scenario = {}, ModemOptions options = {});

  const Scenario& scenario() const { return scenario_; }
  const ModemStatus& status() const { return status_; }

  // Called each time a dial command with at least one digit is taken.
  void set_dial_observer(std::function<void(const Dial& dial)> observer) { dial_observer_ = std::move(observer); }

  void receive(Time at, std::uint8_t byte);
  // The next byte for the computer that has arrived by `now`.
  std::optional<Output> transmit(Time now);
  // When the modem next sends a byte or changes state by itself; kNever if
  // it will do nothing until the computer sends something.
  Time next_event() const;

  // For tests: the modem sends these bytes from `at` on, in line with
  // everything else it sends.
  void send_bytes(Time at, std::string_view bytes);
  void send_flood(Time at, int count);  // 'a' to 'z' over and over
  void send_xoff(Time at) { send_bytes(at, "\x13"); }
  void send_xon(Time at) { send_bytes(at, "\x11"); }

  struct Settings {
    bool echo = true;
    bool quiet = false;
    bool verbose = true;
    int result_set = 4;  // X
    bool pulse = false;
    std::array<std::uint8_t, 28> s{};
  };
  const Settings& settings() const { return settings_; }

 private:
  enum class Timer { kNone, kDialDone, kAnswer, kRing, kDialledReturn };

  void advance(Time now);
  void run_timer(Time at);
  void command_character(Time at, std::uint8_t byte);
  void execute(Time at, std::string_view line);
  // Returns false on a bad command; `rest` is what follows the command letter.
  bool dial(Time at, std::string_view text);
  void result(Time at, ResultCode code);
  void line_out(Time at, std::string_view text);
  void hang_up();
  void end_command_line(Time at);

  static Settings factory_settings();

  Scenario scenario_;
  ModemOptions options_;
  Settings settings_;
  ModemStatus status_;
  LineQueue line_;
  std::function<void(const Dial&)> dial_observer_;

  // Command line assembly: 0 waiting for A, 1 after A, 2 inside the line.
  int prefix_state_ = 0;
  std::string line_buffer_;
  std::string last_line_;
  bool line_too_long_ = false;
  int command_lines_ = 0;

  Timer timer_ = Timer::kNone;
  Time timer_at_ = kNever;
  Time dial_started_{0};
  Answer answer_ = Answer::kRing;
  Time xon_at_ = kNever;
};

}  // namespace qvn::modemsim
