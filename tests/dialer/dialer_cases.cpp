#include "tests/dialer/dialer_cases.h"

#include <map>

#include "tests/dialer/book_fixture.h"
#include <sstream>

namespace qvn::test {

const std::vector<NavigationCase>& navigation_cases() {
  // Name order: Alice, Bob, Maximilianusab, Carol, Sam, Widgets, <blank>.
  static const std::vector<NavigationCase> cases = {
      {"first_at_start", "", "Alice Anderson"},
      {"down", "down", "Bob Brown"},
      {"pgdn_and_pgup_move_by_one", "pgdn pgdn pgup", "Bob Brown"},
      {"up_at_first_stays", "up", "Alice Anderson"},
      {"down_after_up_at_first_gives_first", "up down", "Alice Anderson"},
      {"second_down_after_up_at_first", "up down down", "Bob Brown"},
      {"end", "end", "<blank>"},
      {"down_past_last_stays", "end down", "<blank>"},
      {"up_after_down_past_last_gives_last", "end down up", "<blank>"},
      {"second_up_after_down_past_last", "end down up up", "Widgets Ltd"},
      {"home", "down down home", "Alice Anderson"},
      {"lower_case_letter", "down s", "Carol Smith"},
      {"upper_case_letter", "end S", "Carol Smith"},
      {"letter_then_down", "s down", "Sam Smithson"},
      {"letter_after_every_key_stays", "down y", "Bob Brown"},
      {"up_after_letter_after_every_key", "down y up", "<blank>"},
      {"ignored_keys", "down 1 . f1 f3 f6 f7 f8 f9 left right ins del f2 f4", "Bob Brown"},
  };
  return cases;
}

const std::vector<ContactLineCase>& contact_line_cases() {
  static const std::vector<ContactLineCase> cases = {
      // Name order: the company stands in for a blank name, "<blank>" for neither.
      {"company_for_blank_name", false, "w", 4, 8, "Widgets Ltd", 45, kDataAttr},
      {"blank_for_neither", false, "x", 4, 8, "<blank>", 45, kDataAttr},
      {"long_name_cut_at_line_end", false, "m", 4, 8, "Maximilianusab Bartholomew Fitzgerald Worthin", 48, kDataAttr},
      // Company order: a caption, the company or else the name.
      {"company_caption", true, "down", 4, 2, "Company: Acme Tools", 54, kLabelAttr},
      {"company_text_colour", true, "down", 4, 11, "Acme Tools", 45, kDataAttr},
      {"name_caption_without_company", true, "", 4, 2, "Name: Bob Brown", 54, kLabelAttr},
      {"name_text_colour", true, "", 4, 8, "Bob Brown", 48, kDataAttr},
      {"blank_after_a_company", true, "end up down", 4, 2, "<blank>", 54, kDataAttr},
      {"long_company_cut_at_line_end", true, "m", 4, 11, "Megacorp International Holdings and Subsidiar", 45,
       kDataAttr},
      // Notes: a word longer than the line is broken at its end; a short note
      // after a long one leaves no old line behind.
      {"long_word_first_line", false, "m", 12, 1, "Abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstu", 48, kDataAttr},
      {"long_word_second_line", false, "m", 13, 1, "vwxyz and more", 48, kDataAttr},
      {"short_notes_first_line", false, "down", 12, 1, "Short note.", 48, kDataAttr},
      {"short_notes_clear_old_line", false, "down", 13, 1, "", 48, kDataAttr},
      // Extension, short text and letters of the contact before do not stay.
      {"extension_and_letters_cleared_for_next_contact", false, "down", 6, 38, "             /", 15, kDataAttr},
      {"blank_number", false, "down", 7, 8, "", 25, kDataAttr},
  };
  return cases;
}

namespace {

std::string company_order_record() {
  ConfigRecord record = default_config();
  record.order[0] = 'C';
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

}  // namespace

const std::vector<ConfigBytesCase>& config_bytes_cases() {
  // Text mode: a carriage return drops out and moves the later bytes up, a
  // Ctrl-Z ends the data, and every byte the file does not supply keeps its
  // default (N, name order, at offset 80).
  static const std::vector<ConfigBytesCase> cases = {
      {"carriage_return_dropped", [] { return company_order_record().insert(10, 1, '\r'); }, "Bob Brown"},
      {"ctrl_z_ends_the_data",
       [] {
         std::string r = company_order_record();
         r[70] = '\x1A';
         return r;
       },
       "Alice Anderson"},
      // 81 bytes with one carriage return give 80: offset 80 keeps the
      // default, not the file's last byte (a C).
      {"short_file_keeps_the_default_behind_a_dropped_carriage_return",
       [] {
         std::string r = company_order_record();
         r[79] = 'C';
         r.insert(10, 1, '\r');
         r.resize(81);
         return r;
       },
       "Alice Anderson"},
  };
  return cases;
}

std::string key_script(const std::string& keys) {
  static const std::map<std::string, std::string> names = {
      {"esc", "Esc"},   {"enter", "Enter"}, {"bs", "Backspace"}, {"sp", "Space"},  {"up", "Up"},
      {"down", "Down"}, {"left", "Left"},   {"right", "Right"},  {"home", "Home"}, {"end", "End"},
      {"pgup", "PgUp"}, {"pgdn", "PgDn"},   {"ins", "Ins"},      {"del", "Del"}};
  std::istringstream in(keys);
  std::string script;
  for (std::string word; in >> word;) {
    auto named = names.find(word);
    if (named != names.end()) {
      script += "{" + named->second + "}";
    } else if (word.size() > 1 && word[0] == 'f') {
      script += "{F" + word.substr(1) + "}";
    } else if (word == "{") {
      script += "{{";
    } else {
      script += word;
    }
  }
  return script;
}

}  // namespace qvn::test
