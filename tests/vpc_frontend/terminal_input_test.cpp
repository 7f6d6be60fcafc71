#include "vpc/frontend/terminal_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vpc/frontend/key_script.h"

namespace qvn::vpc::frontend {
namespace {

// The keystrokes, as the key script would write them, compared by their codes.
std::string codes(const std::vector<Keystroke>& keys) {
  std::string out;
  for (const auto& k : keys) {
    if (!out.empty()) out += " | ";
    out += format_events(scan_events(k));
  }
  return out;
}

std::string script_codes(const char* script) {
  std::vector<Keystroke> keys;
  for (const auto& a : parse_key_script(script)) keys.push_back(a.stroke);
  return codes(keys);
}

TEST(TerminalInput, SequencesOfXtermAndTheLinuxConsoleBecomeTheirKeys) {
  const struct {
    const char* bytes;
    const char* script;
  } cases[] = {
      {"aZ1", "aZ1"},
      {"\r", "{Enter}"},
      {"\n", "{Enter}"},
      {"\x7f", "{Backspace}"},
      {"\x08", "{Backspace}"},
      {"\t", "{Tab}"},
      {"\x03", "{Ctrl+C}"},
      {"\x1a", "{Ctrl+Z}"},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", "{Up}{Down}{Right}{Left}"},
      {"\x1bOA\x1bOD", "{Up}{Left}"},
      {"\x1b[H\x1b[F\x1bOH\x1bOF", "{Home}{End}{Home}{End}"},
      {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "{Home}{End}{Home}{End}"},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", "{Ins}{Del}{PgUp}{PgDn}"},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", "{F1}{F2}{F3}{F4}"},
      {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~", "{F1}{F5}{F6}{F10}"},
      {"\x1b[[A\x1b[[E", "{F1}{F5}"},
      {"\x1b[1;5A\x1b[1;3D\x1b[1;2H", "{Ctrl+Up}{Alt+Left}{Shift+Home}"},
      {"\x1b[3;5~\x1b[1;5P", "{Ctrl+Del}{Ctrl+F1}"},
      {"\x1b[Z", "{Shift+Tab}"},
      // Alt with a key: ESC and the key's character.
      {"\x1b.", "{Alt+.}"},
      // The same key from terminals that report modified keys in full
      // (modifyOtherKeys, CSI u), and Ctrl+Alt with the period key.
      {"\x1b[27;3;46~\x1b[46;3u", "{Alt+.}{Alt+.}"},
      {"\x1b[46;7u\x1b[97;5u", "{Ctrl+Alt+.}{Ctrl+a}"},
      {"\x1bx\x1b\x7f", "{Alt+x}{Alt+Backspace}"},
      // Option with the period key where it types a character (macOS
      // Terminal, iTerm2): "≥" on US and UK layouts, "…" on others.
      {"\xe2\x89\xa5\xe2\x80\xa6", "{Alt+.}{Alt+.}"},
      // Mouse reports and replies the runner never asked for are dropped, and
      // so are characters code page 437 lacks ("€") and broken UTF-8.
      {"\x1b[?1;2c", ""},
      {"\xe2\x82\xac\xff", ""},
  };
  for (const auto& c : cases) {
    TerminalInputDecoder d;
    auto keys = d.feed(c.bytes);
    EXPECT_FALSE(d.pending()) << c.script;
    EXPECT_EQ(codes(keys), script_codes(c.script)) << c.script;
  }
}

TEST(TerminalInput, ALoneEscIsEscOnlyAfterThePause) {
  TerminalInputDecoder d;
  EXPECT_TRUE(d.feed("\x1b").empty());
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(codes(d.flush()), script_codes("{Esc}"));
  EXPECT_FALSE(d.pending());

  // Two Esc presses in a row.
  EXPECT_EQ(codes(d.feed("\x1b\x1b")), script_codes("{Esc}"));
  EXPECT_EQ(codes(d.flush()), script_codes("{Esc}"));
}

TEST(TerminalInput, ASequenceSplitAcrossReadsStillGivesOneKey) {
  TerminalInputDecoder d;
  EXPECT_TRUE(d.feed("\x1b[").empty());
  EXPECT_TRUE(d.feed("1;5").empty());
  EXPECT_EQ(codes(d.feed("C")), script_codes("{Ctrl+Right}"));
}

TEST(TerminalInput, OtherCharactersOfCodePage437AreTypedWithAltOnTheKeypad) {
  TerminalInputDecoder d;
  // "é" is 82h = 130: Alt down, keypad 1, 3, 0, Alt up; "░" is B0h = 176.
  EXPECT_EQ(codes(d.feed("\xc3\xa9")), "38 4F CF 51 D1 52 D2 B8");
  EXPECT_EQ(codes(d.feed("\xe2\x96")), "");
  EXPECT_EQ(codes(d.feed("\x91x")), "38 4F CF 47 C7 4D CD B8 | 2D AD");
  // A sequence cut short by a plain byte: the byte still counts.
  EXPECT_EQ(codes(d.feed("\xc3z")), script_codes("z"));
}

TEST(TerminalInput, CtrlRightBracketOpensTheRunnersPromptWhoseKeyIsNotPassedOn) {
  const struct {
    const char* bytes;
    const char* script;  // what the guest gets
    bool quit;
  } cases[] = {
      {"a\x1d.b", "a{Alt+.}b", false},
      {"\x1dqz", "z", true},
      {"\x1dQ", "", true},
      {"\x1d\x1b[Ab", "b", false},  // a cursor key goes back
      {"\x1dxb", "b", false},
      {"\x1d\x1d.", ".", false},  // Ctrl-] again closes it
  };
  for (const auto& c : cases) {
    TerminalInputDecoder d;
    EXPECT_EQ(codes(d.feed(c.bytes)), script_codes(c.script)) << c.script;
    EXPECT_EQ(d.quit_requested(), c.quit) << c.script;
    EXPECT_FALSE(d.prompt_open()) << c.script;
  }
  // Esc, known only after the pause, goes back too.
  TerminalInputDecoder d;
  EXPECT_TRUE(d.feed("\x1d\x1b").empty());
  EXPECT_TRUE(d.prompt_open());
  EXPECT_TRUE(d.flush().empty());
  EXPECT_FALSE(d.prompt_open());
  EXPECT_EQ(codes(d.feed(".")), script_codes("."));
}

}  // namespace
}  // namespace qvn::vpc::frontend
