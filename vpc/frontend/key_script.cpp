#include "vpc/frontend/key_script.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace qvn::vpc::frontend {
namespace {

std::string describe_byte(unsigned char c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "byte %02Xh", c);
  return buf;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

double parse_wait(std::string_view body, std::size_t offset) {
  // body is everything after "wait"
  std::size_t i = 0;
  while (i < body.size() && body[i] == ' ') ++i;
  if (i == 0 || i == body.size()) throw KeyScriptError(offset, "{wait N} needs a number of seconds, as in {wait 1.5}");
  const std::string_view number = body.substr(i);
  double seconds = 0;
  const auto [end, ec] =
      std::from_chars(number.data(), number.data() + number.size(), seconds, std::chars_format::fixed);
  if (ec != std::errc{} || end != number.data() + number.size() || !std::isfinite(seconds) || seconds < 0 ||
      number.front() == '-' || number.front() == '+')
    throw KeyScriptError(offset, "{wait " + std::string(number) + "}: not a number of seconds");
  if (seconds > kMaxWaitSeconds) throw KeyScriptError(offset, "{wait " + std::string(number) + "}: more than a day");
  return seconds;
}

struct ModifierName {
  std::string_view name;
  Modifier bit;
};
constexpr ModifierName kModifierNames[] = {{"Alt+", kAlt}, {"Ctrl+", kCtrl}, {"Shift+", kShift}};

Keystroke parse_key(std::string_view body, std::size_t offset) {
  std::uint8_t modifiers = 0;
  bool more = true;
  while (more) {
    more = false;
    for (const auto& m : kModifierNames) {
      // "Alt+" alone leaves nothing to press: then "+" is the key ({Shift++}).
      if (body.size() > m.name.size() && starts_with_ignoring_case(body, m.name)) {
        modifiers |= m.bit;
        body.remove_prefix(m.name.size());
        more = true;
        break;
      }
    }
  }
  if (body.size() == 1) {
    const auto stroke = modifiers ? keystroke_for_key_char(body[0]) : keystroke_for_char(body[0]);
    if (!stroke) throw KeyScriptError(offset, describe_byte(static_cast<unsigned char>(body[0])) + " cannot be typed");
    return {stroke->key, static_cast<std::uint8_t>(stroke->modifiers | modifiers)};
  }
  if (const auto key = named_key(body)) return {*key, modifiers};
  throw KeyScriptError(offset, "unknown key {" + std::string(body) + "}");
}

}  // namespace

KeyScriptError::KeyScriptError(std::size_t offset, const std::string& what)
    : std::runtime_error("key script, at character " + std::to_string(offset + 1) + ": " + what), offset_(offset) {}

std::vector<ScriptAction> parse_key_script(std::string_view script) {
  std::vector<ScriptAction> actions;
  std::size_t i = 0;
  while (i < script.size()) {
    const char c = script[i];
    if (c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c != '{') {
      const auto stroke = keystroke_for_char(c);
      if (!stroke) throw KeyScriptError(i, describe_byte(static_cast<unsigned char>(c)) + " cannot be typed");
      actions.push_back(ScriptAction::key(*stroke));
      ++i;
      continue;
    }
    if (i + 1 < script.size() && script[i + 1] == '{') {
      actions.push_back(ScriptAction::key(*keystroke_for_char('{')));
      i += 2;
      continue;
    }
    // The body runs to the first "}" after its first character, so that
    // {}} names the "}" key.
    const std::size_t open = i;
    const std::size_t close = script.find('}', i + 2);
    const std::size_t newline = script.find_first_of("\r\n", i + 1);
    if (i + 1 >= script.size() || close == std::string_view::npos || newline < close)
      throw KeyScriptError(open, "\"{\" without its \"}\" (type a brace as \"{{\")");
    std::string_view body = script.substr(i + 1, close - i - 1);
    // "Alt+}" and the like: the closing brace was the key.
    if (!body.empty() && body.back() == '+' && close + 1 < script.size() && script[close + 1] == '}') {
      body = script.substr(i + 1, close - i);
      i = close + 2;
    } else {
      i = close + 1;
    }
    if (starts_with_ignoring_case(body, "wait") && (body.size() == 4 || body[4] == ' ')) {
      actions.push_back(ScriptAction::wait(parse_wait(body.substr(4), open)));
    } else if (starts_with_ignoring_case(body, "dump") && body.size() == 4) {
      actions.push_back(ScriptAction::dump());
    } else {
      actions.push_back(ScriptAction::key(parse_key(body, open)));
    }
  }
  return actions;
}

std::vector<ScriptAction> command_keys(std::string_view command) {
  std::vector<ScriptAction> actions;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const auto stroke = keystroke_for_char(command[i]);
    if (!stroke || command[i] == '\r' || command[i] == '\t')
      throw KeyScriptError(i, describe_byte(static_cast<unsigned char>(command[i])) + " cannot be typed in a command");
    actions.push_back(ScriptAction::key(*stroke));
  }
  actions.push_back(ScriptAction::key({{scan::kEnter}, 0}));
  return actions;
}

}  // namespace qvn::vpc::frontend
