#include "modemsim/scenario.h"

#include <charconv>
#include <cmath>

namespace qvn::modemsim {
namespace {

std::optional<int> parse_count(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < 0 || value > 1'000'000) return std::nullopt;
  return value;
}

std::optional<Answer> parse_answer(std::string_view word) {
  if (word == "ring") return Answer::kRing;
  if (word == "busy") return Answer::kBusy;
  if (word == "silent") return Answer::kSilent;
  if (word == "nocarrier") return Answer::kNoCarrier;
  if (word == "noanswer") return Answer::kNoAnswer;
  return std::nullopt;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_digit(text[i + 1]);
        const int lo = hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

ScenarioParse fail(std::string message) { return {std::nullopt, std::move(message)}; }

}  // namespace

ScenarioParse parse_scenario(std::string_view text) {
  Scenario s;
  while (!text.empty()) {
    const std::size_t eq = text.find('=');
    const std::size_t comma = text.find(',');
    if (eq == std::string_view::npos || (comma != std::string_view::npos && comma < eq))
      return fail("modem scenario item \"" + std::string(text.substr(0, comma)) + "\" is not KEY=VALUE");
    const std::string_view key = text.substr(0, eq);
    if (key == "on-dial") {
      if (eq + 1 == text.size()) return fail("modem scenario: on-dial= needs a command");
      s.on_dial = std::string(text.substr(eq + 1));
      break;
    }
    const std::string_view value =
        text.substr(eq + 1, comma == std::string_view::npos ? std::string_view::npos : comma - eq - 1);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const std::string item = std::string(key) + "=" + std::string(value);
    if (key == "busy" || key == "flood" || key == "xoff") {
      const auto n = parse_count(value);
      if (!n) return fail("modem scenario: " + item + " needs a count of 0 or more");
      (key == "busy" ? s.busy_count : key == "flood" ? s.flood_bytes : s.xoff_after_command) = *n;
    } else if (key == "then") {
      const auto a = parse_answer(value);
      if (!a) return fail("modem scenario: " + item + " is not one of ring, busy, silent, nocarrier, noanswer");
      s.then = *a;
    } else if (key == "busy-text") {
      auto bytes = unescape(value);
      if (!bytes) return fail("modem scenario: " + item + " has a bad escape (\\r \\n \\t \\\\ \\xHH)");
      s.busy_text = std::move(*bytes);
    } else if (key == "xon") {
      double seconds = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (ec != std::errc{} || end != value.data() + value.size() || !(seconds >= 0) || seconds > 3600)
        return fail("modem scenario: " + item + " needs seconds from 0 to 3600");
      s.xon_delay = std::chrono::milliseconds(std::llround(seconds * 1000));
    } else {
      return fail("modem scenario: unknown item \"" + item +
                  "\" (busy=, then=, busy-text=, flood=, xoff=, xon=, on-dial=)");
    }
  }
  if (s.xon_delay && s.xoff_after_command == 0) return fail("modem scenario: xon= needs xoff=");
  return {s, {}};
}

}  // namespace qvn::modemsim
