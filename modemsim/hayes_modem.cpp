#include "modemsim/hayes_modem.h"

#include <cctype>

namespace qvn::modemsim {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;
constexpr std::size_t kLineLimit = 255;
// After the last digit: how long a busy signal or a dead line takes to be
// recognised, and the ring cadence of the far end.
constexpr Time kAnswerDelay = seconds(3);
constexpr Time kRingPeriod = seconds(6);
constexpr Time kPulseTime = milliseconds(100);
constexpr Time kInterDigitTime = milliseconds(750);

enum SRegister : std::size_t {
  kS3LineEnd = 3,
  kS4LineFeed = 4,
  kS5Backspace = 5,
  kS6DialToneWait = 6,
  kS7CarrierWait = 7,
  kS8CommaPause = 8,
  kS11ToneDuration = 11,
};

int upper(std::uint8_t c) { return std::toupper(c); }

}  // namespace

std::string_view result_text(ResultCode code) {
  switch (code) {
    case ResultCode::kOk:
      return "OK";
    case ResultCode::kRing:
      return "RING";
    case ResultCode::kNoCarrier:
      return "NO CARRIER";
    case ResultCode::kError:
      return "ERROR";
    case ResultCode::kBusy:
      return "BUSY";
    case ResultCode::kNoAnswer:
      return "NO ANSWER";
  }
  return "";
}

HayesModem::Settings HayesModem::factory_settings() {
  Settings s;
  s.s = {0, 0, 43, 13, 10, 8, 2, 50, 2, 6, 14, 95, 50};
  return s;
}

HayesModem::HayesModem(Scenario scenario, ModemOptions options)
    : scenario_(std::move(scenario)), options_(options), settings_(factory_settings()), line_(options.byte_time) {}

void HayesModem::send_bytes(Time at, std::string_view bytes) {
  advance(at);
  for (char c : bytes) line_.push(at, static_cast<std::uint8_t>(c));
}

void HayesModem::send_flood(Time at, int count) {
  advance(at);
  for (int i = 0; i < count; ++i) line_.push(at, static_cast<std::uint8_t>('a' + i % 26));
}

Time HayesModem::next_event() const {
  Time t = line_.next_due();
  if (timer_at_ < t) t = timer_at_;
  if (xon_at_ < t) t = xon_at_;
  return t;
}

std::optional<Output> HayesModem::transmit(Time now) {
  advance(now);
  return line_.pop(now);
}

void HayesModem::advance(Time now) {
  for (;;) {
    if (xon_at_ <= now && xon_at_ <= timer_at_) {
      const Time at = xon_at_;
      xon_at_ = kNever;
      line_.push(at, kXon);
    } else if (timer_at_ <= now) {
      run_timer(timer_at_);
    } else {
      return;
    }
  }
}

void HayesModem::receive(Time at, std::uint8_t byte) {
  advance(at);
  if (options_.flow_control && (byte == kXoff || byte == kXon)) {
    if (byte == kXoff)
      line_.pause(at);
    else
      line_.resume(at);
    status_.held = line_.paused();
    return;
  }
  if (status_.phase == Phase::kDialling || status_.phase == Phase::kWaiting) {
    hang_up();
    result(at, ResultCode::kNoCarrier);
    return;
  }
  command_character(at, byte);
}

void HayesModem::command_character(Time at, std::uint8_t byte) {
  if (settings_.echo) line_.push(at, byte);
  const auto& s = settings_.s;
  switch (prefix_state_) {
    case 0:
      if (upper(byte) == 'A') prefix_state_ = 1;
      return;
    case 1:
      if (upper(byte) == 'T') {
        prefix_state_ = 2;
        line_buffer_.clear();
        line_too_long_ = false;
      } else if (byte == '/') {
        prefix_state_ = 0;
        execute(at, last_line_);
      } else {
        prefix_state_ = upper(byte) == 'A' ? 1 : 0;
      }
      return;
    default:
      break;
  }
  if (byte == s[kS3LineEnd]) {
    prefix_state_ = 0;
    if (line_too_long_) {
      result(at, ResultCode::kError);
      end_command_line(at);
      return;
    }
    last_line_ = line_buffer_;
    execute(at, line_buffer_);
  } else if (byte == s[kS5Backspace]) {
    if (line_buffer_.empty())
      prefix_state_ = 1;  // the T is taken back
    else
      line_buffer_.pop_back();
  } else if (byte == ' ' || byte == s[kS4LineFeed]) {
  } else if (line_buffer_.size() == kLineLimit) {
    line_too_long_ = true;
  } else {
    line_buffer_ += static_cast<char>(byte);
  }
}

void HayesModem::end_command_line(Time at) {
  ++command_lines_;
  if (scenario_.xoff_after_command == command_lines_) {
    line_.push(at, kXoff);
    if (scenario_.xon_delay) xon_at_ = at + *scenario_.xon_delay;
  }
}

void HayesModem::execute(Time at, std::string_view line) {
  std::size_t i = 0;
  const auto number = [&](int fallback) {
    if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return fallback;
    int n = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && n < 1000)
      n = n * 10 + (line[i++] - '0');
    return n;
  };
  const auto fail = [&] {
    result(at, ResultCode::kError);
    end_command_line(at);
  };
  while (i < line.size()) {
    const int command = upper(static_cast<std::uint8_t>(line[i++]));
    switch (command) {
      case 'E':
      case 'Q':
      case 'V': {
        const int n = number(0);
        if (n > 1) return fail();
        (command == 'E' ? settings_.echo : command == 'Q' ? settings_.quiet : settings_.verbose) = n == 1;
        break;
      }
      case 'X':
        settings_.result_set = number(0);
        if (settings_.result_set > 4) return fail();
        break;
      case 'M':
      case 'L':
        if (number(0) > 3) return fail();
        break;
      case 'B':
        if (number(0) > 1) return fail();
        break;
      case 'H': {
        const int n = number(0);
        if (n > 1) return fail();
        if (n == 0) {
          ++status_.hang_ups;
          hang_up();
        } else {
          status_.phase = Phase::kOffHook;
        }
        break;
      }
      case 'Z':
        if (number(0) > 1) return fail();
        ++status_.resets;
        settings_ = factory_settings();
        hang_up();
        result(at, ResultCode::kOk);
        end_command_line(at);
        return;  // a reset ignores the rest of the line
      case '&': {
        if (i >= line.size()) return fail();
        const int which = upper(static_cast<std::uint8_t>(line[i++]));
        const int n = number(0);
        if (which == 'F' && n == 0)
          settings_ = factory_settings();
        else if (std::string_view("CDKQSW").find(static_cast<char>(which)) == std::string_view::npos)
          return fail();
        break;
      }
      case 'I': {
        const int n = number(0);
        line_out(at, n == 0 ? "1200" : "QVN SIMULATED MODEM 1.0");
        break;
      }
      case 'A':
      case 'O':
        hang_up();
        result(at, ResultCode::kNoCarrier);
        end_command_line(at);
        return;
      case 'S': {
        const int reg = number(-1);
        if (reg < 0 || reg >= static_cast<int>(settings_.s.size()) || i >= line.size()) return fail();
        if (line[i] == '?') {
          ++i;
          const int v = settings_.s[static_cast<std::size_t>(reg)];
          const char text[4] = {static_cast<char>('0' + v / 100), static_cast<char>('0' + v / 10 % 10),
                                static_cast<char>('0' + v % 10), 0};
          line_out(at, text);
        } else if (line[i] == '=') {
          ++i;
          const int v = number(-1);
          if (v < 0 || v > 255) return fail();
          settings_.s[static_cast<std::size_t>(reg)] = static_cast<std::uint8_t>(v);
        } else {
          return fail();
        }
        break;
      }
      case 'D':
        dial(at, line.substr(i));
        end_command_line(at);
        return;
      default:
        return fail();
    }
  }
  result(at, ResultCode::kOk);
  end_command_line(at);
}

bool HayesModem::dial(Time at, std::string_view text) {
  const auto& s = settings_.s;
  Time duration = seconds(s[kS6DialToneWait]);
  std::string digits;
  bool stay = false;
  for (char ch : text) {
    const int c = upper(static_cast<std::uint8_t>(ch));
    if (c == 'T')
      settings_.pulse = false;
    else if (c == 'P')
      settings_.pulse = true;
    else if (c == ',')
      duration += seconds(s[kS8CommaPause]);
    else if (c == 'W')
      duration += seconds(s[kS6DialToneWait]);
    else if (c == ';')
      stay = true;
    else if (std::isdigit(c) || (!settings_.pulse && (c == '*' || c == '#' || (c >= 'A' && c <= 'D')))) {
      digits += static_cast<char>(c);
      if (settings_.pulse) {
        const int pulses = c == '0' ? 10 : c - '0';
        duration += kPulseTime * pulses + kInterDigitTime;
      } else {
        duration += milliseconds(2 * s[kS11ToneDuration]);
      }
    }
  }
  ++status_.dials;
  status_.dial_string = std::string(text);
  status_.last_result.reset();
  status_.phase = Phase::kDialling;
  dial_started_ = at;
  answer_ = scenario_.answer_for(status_.dials);
  timer_ = stay ? Timer::kDialledReturn : Timer::kDialDone;
  timer_at_ = at + duration;
  if (scenario_.flood_bytes > 0) send_flood(at, scenario_.flood_bytes);
  if (dial_observer_ && !digits.empty()) dial_observer_(Dial{digits, status_.dial_string});
  return true;
}

void HayesModem::run_timer(Time at) {
  const Timer which = timer_;
  timer_ = Timer::kNone;
  timer_at_ = kNever;
  const bool full_results = settings_.result_set >= 3;
  switch (which) {
    case Timer::kNone:
      break;
    case Timer::kDialledReturn:
      status_.phase = Phase::kOffHook;
      result(at, ResultCode::kOk);
      break;
    case Timer::kDialDone:
      status_.phase = Phase::kWaiting;
      if (answer_ == Answer::kRing) {
        timer_ = Timer::kRing;
        timer_at_ = at + kRingPeriod;
      } else if (answer_ != Answer::kSilent) {
        timer_ = Timer::kAnswer;
        // A modem without busy detection hears nothing it knows and gives up
        // when its wait for a carrier (S7) runs out.
        const bool heard =
            full_results || answer_ == Answer::kNoCarrier || (answer_ == Answer::kBusy && scenario_.busy_text);
        timer_at_ = heard ? at + kAnswerDelay : at + seconds(settings_.s[kS7CarrierWait]);
      }
      break;
    case Timer::kRing:
      result(at, ResultCode::kRing);
      timer_ = Timer::kRing;
      timer_at_ = at + kRingPeriod;
      break;
    case Timer::kAnswer:
      hang_up();
      if (answer_ == Answer::kBusy && scenario_.busy_text) {
        status_.last_result = ResultCode::kBusy;
        for (char c : *scenario_.busy_text) line_.push(at, static_cast<std::uint8_t>(c));
      } else if (answer_ == Answer::kBusy && full_results) {
        result(at, ResultCode::kBusy);
      } else if (answer_ == Answer::kNoAnswer && full_results) {
        result(at, ResultCode::kNoAnswer);
      } else {
        result(at, ResultCode::kNoCarrier);
      }
      break;
  }
}

void HayesModem::hang_up() {
  status_.phase = Phase::kOnHook;
  timer_ = Timer::kNone;
  timer_at_ = kNever;
}

void HayesModem::line_out(Time at, std::string_view text) {
  const auto& s = settings_.s;
  line_.push(at, s[kS3LineEnd]);
  line_.push(at, s[kS4LineFeed]);
  for (char c : text) line_.push(at, static_cast<std::uint8_t>(c));
  line_.push(at, s[kS3LineEnd]);
  line_.push(at, s[kS4LineFeed]);
}

void HayesModem::result(Time at, ResultCode code) {
  status_.last_result = code;
  if (settings_.quiet) return;
  if (settings_.verbose) {
    line_out(at, result_text(code));
    return;
  }
  const int n = static_cast<int>(code);
  line_.push(at, static_cast<std::uint8_t>('0' + n));
  line_.push(at, settings_.s[kS3LineEnd]);
}

}  // namespace qvn::modemsim
