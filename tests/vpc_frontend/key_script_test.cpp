#include "vpc/frontend/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvn::vpc::frontend {
namespace {

// The scan codes a script sends, with "|" between keystrokes, "wait N" and
// "dump" for the other actions.
std::string codes(const std::vector<ScriptAction>& actions) {
  std::string out;
  for (const auto& a : actions) {
    if (!out.empty()) out += " | ";
    switch (a.kind) {
      case ScriptAction::Kind::kKey: {
        const auto events = scan_events(a.stroke);
        out += format_events(events);
        break;
      }
      case ScriptAction::Kind::kWait:
        out += "wait " + std::to_string(a.seconds).substr(0, 4);
        break;
      case ScriptAction::Kind::kDump:
        out += "dump";
        break;
      case ScriptAction::Kind::kAwaitPrompt:
        out += "prompt";
        break;
    }
  }
  return out;
}

struct ScriptCase {
  const char* script;
  const char* codes;
};

TEST(KeyScript, ScriptsGiveTheMakeAndBreakCodesOfTheirKeys) {
  const ScriptCase cases[] = {
      {"a", "1E 9E"},
      {"A", "2A 1E 9E AA"},
      {"1 ", "02 82 | 39 B9"},
      {"!", "2A 02 82 AA"},
      {"q.", "10 90 | 34 B4"},
      {"{Enter}", "1C 9C"},
      {"{enter}{ESC}{Tab}{Backspace}", "1C 9C | 01 81 | 0F 8F | 0E 8E"},
      {"{F1}{F10}", "3B BB | 44 C4"},
      {"{Up}{Down}{Left}{Right}", "E0 48 E0 C8 | E0 50 E0 D0 | E0 4B E0 CB | E0 4D E0 CD"},
      {"{Home}{End}{PgUp}{PgDn}{Ins}{Del}",
       "E0 47 E0 C7 | E0 4F E0 CF | E0 49 E0 C9 | E0 51 E0 D1 | E0 52 E0 D2 | E0 53 E0 D3"},
      // The dialer's hotkey: Alt down, period down and up, Alt up.
      {"{Alt+.}", "38 34 B4 B8"},
      {"{Ctrl+C}", "1D 2E AE 9D"},
      {"{ctrl+c}", "1D 2E AE 9D"},
      {"{Shift+Tab}", "2A 0F 8F AA"},
      {"{Alt+F4}", "38 3E BE B8"},
      {"{Ctrl+Alt+Del}", "1D 38 E0 53 E0 D3 B8 9D"},
      {"{Ctrl+Break}", "1D E0 46 E0 C6 9D"},
      {"{Alt+!}", "38 2A 02 82 AA B8"},
      {"{Alt++}", "38 2A 0D 8D AA B8"},
      {"{Alt+}}", "38 2A 1B 9B AA B8"},
      {"{}}", "2A 1B 9B AA"},
      {"{{", "2A 1A 9A AA"},
      {"}", "2A 1B 9B AA"},
      {"a\nb\r\n", "1E 9E | 30 B0"},
      {"\t", "0F 8F"},
      {"{wait 1.5}{dump}{WAIT 2}", "wait 1.50 | dump | wait 2.00"},
      {"{wait 0}", "wait 0.00"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codes(parse_key_script(c.script)), c.codes) << "script: " << c.script;
  }
}

struct ErrorCase {
  const char* script;
  std::size_t offset;
  const char* message_part;
};

TEST(KeyScript, MalformedScriptsAreRejectedWithWhereAndWhy) {
  const ErrorCase cases[] = {
      {"ab{Foo}", 2, "unknown key {Foo}"},
      {"{Enter", 0, "without its \"}\""},
      {"x{", 1, "without its \"}\""},
      {"{}", 0, "without its \"}\""},
      {"{Ent\ner}", 0, "without its \"}\""},
      {"{wait}", 0, "needs a number"},
      {"{wait x}", 0, "not a number"},
      {"{wait -1}", 0, "not a number"},
      {"{wait 1s}", 0, "not a number"},
      {"{wait 100000}", 0, "more than a day"},
      {"{Hyper+a}", 0, "unknown key {Hyper+a}"},
      {"{Alt+}", 0, "unknown key"},
      {"a\x01", 1, "byte 01h cannot be typed"},
      {"\xC3\xA9", 0, "byte C3h cannot be typed"},
  };
  for (const auto& c : cases) {
    try {
      parse_key_script(c.script);
      ADD_FAILURE() << "accepted: " << c.script;
    } catch (const KeyScriptError& e) {
      EXPECT_EQ(e.offset(), c.offset) << c.script;
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.script << ": " << e.what();
    }
  }
}

TEST(KeyScript, CommandsAreTypedLiterallyAndEndWithEnter) {
  EXPECT_EQ(codes(command_keys("a{b}")), "1E 9E | 2A 1A 9A AA | 30 B0 | 2A 1B 9B AA | 1C 9C");
  EXPECT_THROW(command_keys("DIR\tX"), KeyScriptError);
  EXPECT_THROW(command_keys("\xE9"), KeyScriptError);
}

}  // namespace
}  // namespace qvn::vpc::frontend
