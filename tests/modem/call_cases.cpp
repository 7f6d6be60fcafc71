#include "tests/modem/call_cases.h"

#include <cstdio>
#include <regex>

#include "tests/dialer/sample_contacts.h"

namespace qvn::test {
namespace {

std::string pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::string tail(const std::string& dialled, const std::string& name) {
  return pad(dialled.substr(0, 22), 22) + " - " + pad(name, 32) + "\r\n";
}

const std::string kOpen = "ATZ\r~ATE0Q0M1X4V1\r~";
const std::string kClose = "|ATH0\r~ATZ\r";
const std::string kAliceFirst = "1  212        5551234";
const std::string kAliceSecond = "              12345  ";
const std::string kAliceFourth = "44 20   7946  123456 ";
const std::string kLongPredial = "ABCDEFGHIJKLMNOPQRSTUVWX";  // C: 24 characters

// The menu window from column 13, row 5 to column 40, row 18 (1-based) in
// the colour given, its labels light cyan: screen cells 0-based.
std::vector<ScreenCheck> menu_screen(bool pre) {
  const unsigned char body = pre ? 0x2F : 0x4F, label = pre ? 0x2B : 0x4B;
  std::vector<ScreenCheck> checks = {
      {12, 4, "\xDA" + std::string(26, '\xC4') + "\xBF", body},
      {12, 17, "\xC0" + std::string(26, '\xC4') + "\xD9", body},
      pre ? ScreenCheck{20, 5, "PreDial String", label} : ScreenCheck{19, 5, "PostDial String", label},
      {14, 15, "X.- NONE -", label},
      {19, 16, "Selection?:", label},
      {30, 16, " ", 0x0B},  // the selection field, being edited
  };
  const char* letters = pre ? "ABCDEFGH" : "IJKLMNOP";
  for (int k = 0; k < 8; ++k) checks.push_back({14, 7 + k, std::string(1, letters[k]) + ".", label});
  if (pre) {
    checks.push_back({16, 8, "9,", body});
    // 23 of the 24 characters fit before the frame.
    checks.push_back({16, 9, kLongPredial.substr(0, 23) + "\xB3", body});
  } else {
    checks.push_back({16, 9, ",~77", body});
  }
  return checks;
}

}  // namespace

const std::vector<CallCase>& call_cases() {
  static const std::vector<CallCase> cases = {
      {"first_number_with_the_default_configuration", "f2 1 enter", "x+esc",
       kOpen + "ATDT~" + kAliceFirst + "\r" + kClose, tail(kAliceFirst, "Alice Anderson")},
      // The second number's post-dial letter is Z: Esc in the menu selects none.
      {"an_answer_of_0_dials_the_second_number", "f2 0 enter", "esc+x+esc",
       kOpen + "ATDT~" + kAliceSecond + "\r" + kClose, tail(kAliceSecond, "Alice Anderson")},
      {"pre_dial_z_asks_from_the_green_menu", "f2 4 enter", "b+enter+x+esc",
       kOpen + "ATDT~9," + kAliceFourth + "#\r" + kClose, tail("9," + kAliceFourth + "#", "Alice Anderson"),
       menu_screen(true)},
      {"post_dial_z_asks_from_the_red_menu", "f2 2 enter", "k+enter+x+esc",
       kOpen + "ATDT~" + kAliceSecond + ",~77\r" + kClose, tail(kAliceSecond + ",77", "Alice Anderson"),
       menu_screen(false)},
      {"manual_number_is_logged_as_manual_entry", "f4 5 5 5 0 1 0 0 enter", "x+esc", kOpen + "ATDT~5550100\r" + kClose,
       tail("5550100", "Manual Entry")},
      {"enter_on_an_untouched_manual_field_dials_56_blanks", "f4 enter", "x+esc",
       kOpen + "ATDT~" + std::string(56, ' ') + "\r" + kClose, tail("", "Manual Entry")},
      {"esc_at_dial_number_sends_nothing", "f2 esc", "esc", "", ""},
  };
  return cases;
}

const std::vector<DriverCase>& driver_cases() {
  static const std::vector<DriverCase> cases = {
      {"setup_programs_the_uart_and_gives_every_vector_back", "SETUP", "",
       "line control 03 odd 0B even 1B two stop bits 07\n"
       "call 1: LCR 03 divisor 60 00 IER 01 MCR bits 0B IRQ 4 unmasked, vectors taken\n"
       "call 1: handler kept yes, INT 08h restored, INT 0Ch restored\n"
       "call 2: LCR 03 divisor 60 00 IER 01 MCR bits 0B IRQ 4 unmasked, vectors taken\n"
       "call 2: handler kept yes, INT 08h restored, INT 0Ch restored\n"
       "timeout ticks 183 19 1\n",
       0},
      // 1000 bytes and the OK fit the ring even when the XOFF comes late, as
      // it does in an emulator whose serial port queues the peer's bytes.
      {"a_flood_is_held_by_xoff_and_resumed_by_xon_without_a_lost_byte", "FLOOD 1000", "flood=1000",
       "held with 769-1023 unread, xoff sent 1\n"
       "xon when 255 were unread; read 1006, 0 out of order\n",
       // On an exact line the 769th byte sends XOFF; the 770th is on the wire
       // meanwhile and the 771st has begun before the modem hears it.
       771},
      {"xoff_without_xon_ends_a_send_at_the_time_out_or_a_key", "HOLD", "xoff=1",
       "peer paused 1\n"
       "held send gave 0 after the time-out\n"
       "next send gave 0 at once\n"
       "with a key: send gave 0 at once, key still waiting\n",
       0},
  };
  return cases;
}

std::string without_exact_lines(const std::string& output) {
  std::string kept;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    end = end == std::string::npos ? output.size() : end + 1;
    const std::string line = output.substr(start, end - start);
    if (line.rfind("unread when", 0) != 0) kept += line;
    start = end;
  }
  return kept;
}

AddressBook call_book(const std::string& init) {
  ConfigRecord config = default_config();
  config.log[0] = 'Y';
  std::snprintf(config.init, sizeof config.init, "%s", init.c_str());
  std::snprintf(config.predial[1], sizeof config.predial[1], "9,");
  std::snprintf(config.predial[2], sizeof config.predial[2], "%s", kLongPredial.c_str());
  std::snprintf(config.postdial[2], sizeof config.postdial[2], ",~77");
  std::snprintf(config.postdial[7], sizeof config.postdial[7], "#");
  FixtureContact alice = sample_contact(kAlice);
  alice.postdial[1] = "Z";
  AddressBook book;
  book.config(config);
  book.add(alice);
  book.add(sample_contact(kBob));
  return book;
}

bool log_head_well_formed(const std::string& head) {
  static const std::regex date(R"(([1-9]|1[0-2])/([1-9]|[12][0-9]|3[01])/[0-9]{2} *)");
  static const std::regex time(R"(([1-9]|1[0-2]):[0-5][0-9] [AP]M *)");
  return head.size() == 22 && head.substr(8, 3) == " - " && head.substr(19, 3) == " - " &&
         std::regex_match(head.substr(0, 8), date) && std::regex_match(head.substr(11, 8), time);
}

std::string compare_sent(const std::string& pattern, const std::vector<SentByte>& sent) {
  std::size_t next = 0;
  bool pause = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '~') {
      pause = true;
      continue;
    }
    if (c == '|') continue;
    if (next == sent.size()) return "the bytes end before pattern position " + std::to_string(i);
    if (sent[next].byte != static_cast<unsigned char>(c))
      return "byte " + std::to_string(next) + " is " + std::to_string(sent[next].byte) + ", pattern position " +
             std::to_string(i) + " wants " + std::to_string(static_cast<unsigned char>(c));
    if (pause && next > 0 && sent[next].seconds - sent[next - 1].seconds < 0.95)
      return "no pause of a second before byte " + std::to_string(next);
    pause = false;
    ++next;
  }
  if (next != sent.size()) return std::to_string(sent.size() - next) + " bytes more than the pattern";
  return "";
}

}  // namespace qvn::test
