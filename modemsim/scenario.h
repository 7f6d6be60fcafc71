// How the simulated modem answers a dial, parsed from a short text such as
// "busy=2,then=silent".
//
// The text is a comma-separated list of KEY=VALUE items, in any order; an
// empty text is the default scenario, a line that rings until it is hung up.
//
//   busy=N          the first N dials are answered BUSY (default 0)
//   then=ANSWER     what every later dial gets: ring (RING every 6 s until
//                   hung up, the default), busy, silent (nothing at all),
//                   nocarrier (NO CARRIER) or noanswer (NO ANSWER)
//   busy-text=TEXT  the bytes sent for a busy line instead of the BUSY result
//                   code, with \r \n \t \\ and \xHH escapes (a comma is \x2C);
//                   lets a test send stray bytes and either form of BUSY
//   flood=N         after each dial command, N bytes 'a' to 'z' over and over
//                   (never XON or XOFF) before the answer
//   xoff=N          right after its reply to the Nth command line (1-based),
//                   the modem sends XOFF
//   xon=SECONDS     that many seconds after that XOFF it sends XON; without
//                   it, XON never comes
//   on-dial=COMMAND a host command for the owner to run on each dial; it
//                   takes the rest of the text, commas included, so it must
//                   come last. The modem never runs it: it hands the owner the
//                   dial (HayesModem::set_dial_observer), and the owner starts
//                   it with start_on_dial (on_dial.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qvn::modemsim {

enum class Answer { kRing, kBusy, kSilent, kNoCarrier, kNoAnswer };

struct Scenario {
  int busy_count = 0;
  Answer then = Answer::kRing;
  std::optional<std::string> busy_text;
  int flood_bytes = 0;
  int xoff_after_command = 0;  // 0: never
  std::optional<std::chrono::milliseconds> xon_delay;
  std::optional<std::string> on_dial;

  // The answer to the dial with this 1-based number.
  Answer answer_for(int dial_number) const { return dial_number <= busy_count ? Answer::kBusy : then; }

  bool operator==(const Scenario&) const = default;
};

struct ScenarioParse {
  std::optional<Scenario> scenario;
  std::string error;  // set when scenario is empty: what is wrong, for the user
};

ScenarioParse parse_scenario(std::string_view text);

}  // namespace qvn::modemsim
