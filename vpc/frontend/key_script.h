// The key script: what a headless run or a test types into the virtual PC.
//
//   abc          plain characters type themselves (US layout; Shift as needed)
//   {Enter}      a named key: Enter Esc Tab Backspace Space F1-F12 Up Down Left
//                Right Home End PgUp PgDn Ins Del Break (names in any case)
//   {Alt+.}      Alt, Ctrl and Shift held around a key name or one character;
//                they combine ({Ctrl+Alt+Del}); a letter names its key, so
//                {Ctrl+C} and {Ctrl+c} are the same keystroke
//   {wait 1.5}   let that many seconds of virtual time pass
//   {dump}       append the screen to the dump files
//   {{           a "{"
//
// Line breaks are not typed, so that a script file may be laid out on lines;
// a tab types Tab. Any other control character or a byte of 80h or more is an
// error, as is an unknown name or an unclosed brace: a script is checked
// whole before anything is typed.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vpc/frontend/keys.h"

namespace qvn::vpc::frontend {

struct ScriptAction {
  enum class Kind {
    kKey,         // press the keystroke
    kWait,        // let seconds of virtual time pass
    kDump,        // append the screen to the dumps
    kAwaitPrompt  // wait until the shell waits at its prompt with nothing typed
  };
  Kind kind = Kind::kKey;
  Keystroke stroke{};
  double seconds = 0;

  static ScriptAction key(Keystroke s) { return {Kind::kKey, s, 0}; }
  static ScriptAction wait(double s) { return {Kind::kWait, {}, s}; }
  static ScriptAction dump() { return {Kind::kDump, {}, 0}; }
  static ScriptAction await_prompt() { return {Kind::kAwaitPrompt, {}, 0}; }
  bool operator==(const ScriptAction&) const = default;
};

class KeyScriptError : public std::runtime_error {
 public:
  KeyScriptError(std::size_t offset, const std::string& what);
  std::size_t offset() const { return offset_; }  // 0-based, in bytes

 private:
  std::size_t offset_;
};

inline constexpr double kMaxWaitSeconds = 86400;

// Throws KeyScriptError for a malformed script.
std::vector<ScriptAction> parse_key_script(std::string_view script);

// A shell command typed as it stands (braces are plain characters), followed
// by Enter. Throws KeyScriptError for a character that cannot be typed.
std::vector<ScriptAction> command_keys(std::string_view command);

}  // namespace qvn::vpc::frontend
