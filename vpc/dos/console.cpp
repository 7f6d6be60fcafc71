#include "vpc/dos/console.h"

#include <algorithm>

namespace qvn::vpc::dos {

namespace {
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::size_t kHandleLineMax = 128;
}  // namespace

std::uint16_t Console::device_info() const {
  return devinfo::kDevice | devinfo::kNotEof | devinfo::kSpecial | devinfo::kStandardInput | devinfo::kStandardOutput |
         devinfo::kCharacterDevice;
}

void Console::put(std::uint8_t c) {
  host_.console_out(c);
  capture_.push_back(static_cast<char>(c));
}

Result<std::uint16_t> Console::write(std::span<const std::uint8_t> in) {
  for (std::uint8_t c : in) put(c);
  return static_cast<std::uint16_t>(in.size());
}

std::optional<std::uint8_t> Console::take_char() {
  if (pending_scan_) {
    const std::uint8_t s = *pending_scan_;
    pending_scan_.reset();
    return s;
  }
  if (!key_) return std::nullopt;
  const auto ascii = static_cast<std::uint8_t>(*key_), scan = static_cast<std::uint8_t>(*key_ >> 8);
  key_.reset();
  if (ascii == 0) {
    pending_scan_ = scan;
    return std::uint8_t{0};
  }
  return ascii;
}

Console::Char Console::read_char(bool retry) {
  if (!retry) looked_.reset();
  if (auto c = take_char()) return {*c};
  return {0, KeyboardRequest::kWait};
}

Console::Maybe Console::read_char_if_ready(bool retry) {
  if (!retry) looked_.reset();
  if (auto c = take_char()) return {c};
  if (!looked_) return {std::nullopt, KeyboardRequest::kLook};
  const bool waiting = *looked_;
  looked_.reset();
  if (waiting) return {std::nullopt, KeyboardRequest::kWait};
  return {};
}

Readiness Console::input_ready(bool retry) {
  if (!retry) looked_.reset();
  if (pending_scan_ || key_ || !cooked_.empty()) return {true};
  if (!looked_) return {false, KeyboardRequest::kLook};
  const bool waiting = *looked_;
  looked_.reset();
  return {waiting};
}

KeyboardRequest Console::flush(bool retry) {
  if (!retry) {
    pending_scan_.reset();
    looked_.reset();
    cooked_.clear();
    return KeyboardRequest::kLook;
  }
  if (key_) {
    key_.reset();
    return KeyboardRequest::kLook;
  }
  if (looked_ && *looked_) {
    looked_.reset();
    return KeyboardRequest::kWait;
  }
  looked_.reset();
  return KeyboardRequest::kNone;
}

bool Console::edit(std::size_t max) {
  if (!key_) return false;
  const auto c = static_cast<std::uint8_t>(*key_);
  key_.reset();
  if (c == kCr) {
    put(kCr);
    return true;
  }
  if (c == kCtrlC) {
    line_.clear();
    put('^'), put('C'), put(kCr), put(kLf);
    return true;
  }
  if (c == kBackspace) {
    if (!line_.empty()) {
      line_.pop_back();
      put(kBackspace), put(' '), put(kBackspace);
    }
  } else if (c == kEsc) {
    line_.clear();
    put('\\'), put(kCr), put(kLf);
  } else if (c == 0) {
    // Extended keys do nothing in line input.
  } else if (line_.size() + 1 < max) {
    line_.push_back(static_cast<char>(c));
    if (c < 0x20) {
      put('^'), put(static_cast<std::uint8_t>(c + 0x40));
    } else {
      put(c);
    }
  } else {
    put(kBell);
  }
  return false;
}

Console::Line Console::read_line(std::size_t max, bool retry) {
  if (!retry) {
    looked_.reset();
    line_.clear();
    editing_ = true;
  }
  if (max == 0 || edit(max)) {
    editing_ = false;
    Line done{line_};
    line_.clear();
    return done;
  }
  return {{}, KeyboardRequest::kWait};
}

Result<Transfer> Console::read(std::span<std::uint8_t> out, bool retry) {
  if (cooked_.empty()) {
    Line line = read_line(kHandleLineMax, retry);
    if (line.ask != KeyboardRequest::kNone) return Transfer{0, line.ask};
    put(kLf);
    cooked_ = line.text + "\r\n";
  }
  const std::size_t n = std::min(out.size(), cooked_.size());
  std::copy_n(cooked_.begin(), n, out.begin());
  cooked_.erase(0, n);
  return Transfer{static_cast<std::uint16_t>(n)};
}

}  // namespace qvn::vpc::dos
