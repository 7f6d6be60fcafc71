// Calls that the modem tests place both in the virtual PC and in DOSBox, and
// what the modem must see of each.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/dialer/book_fixture.h"

namespace qvn::test {

// One cell range of the screen while the dialer waits for the keys_at_wait
// (0-based column and row): its text and the attribute of each cell.
struct ScreenCheck {
  int column;
  int row;
  std::string text;
  unsigned char attr;
};

struct CallCase {
  const char* name;
  const char* keys;          // typed before the dialer starts (KEYSNAP words)
  const char* keys_at_wait;  // typed once the dialer waits for a key ("x+esc")
  // Every byte the computer sends, in order; "~" marks a pause of at least a
  // second between its neighbours, "|" the wait for the user's key.
  std::string sent;
  // Columns 23-80 of the log entry (dial column, " - ", name column, CR LF);
  // empty when the call must not be logged.
  std::string log_tail;
  std::vector<ScreenCheck> screen{};
};

const std::vector<CallCase>& call_cases();
inline void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }
// The sample book's first contacts, with the log on and this init string.
AddressBook call_book(const std::string& init = "ATE0Q0M1X4V1");
// The log's date and time columns as the dialer writes them, for a check
// of what a real clock gave: "M/D/YY   - H:MM XM - " blank-filled.
bool log_head_well_formed(const std::string& head);

// A run of MODEMTST against the simulated modem with this scenario.
struct DriverCase {
  const char* name;
  const char* check;     // MODEMTST arguments: SETUP, FLOOD N or HOLD
  const char* scenario;  // of the simulated modem
  const char* output;    // MODEMTST's lines without those that begin "unread when"
  int unread_when_held;  // what a line-exact PC shows on that line; 0: no such line
};
const std::vector<DriverCase>& driver_cases();
inline void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }
// MODEMTST's output without its lines of exact counts ("unread when ...").
std::string without_exact_lines(const std::string& output);

struct SentByte {
  double seconds;
  unsigned char byte;
};
// Empty when the bytes are those of the pattern with its pauses; otherwise
// what differs.
std::string compare_sent(const std::string& pattern, const std::vector<SentByte>& sent);

}  // namespace qvn::test
