#include "vpc/frontend/terminal_input.h"

#include <algorithm>
#include <cstdlib>

#include "vpc/frontend/cp437.h"

namespace qvn::vpc::frontend {
namespace {

Keystroke with(Keystroke k, std::uint8_t modifiers) {
  k.modifiers |= modifiers;
  return k;
}

Keystroke fn_key(int n) {  // F1-F12
  const std::uint8_t make =
      n <= 10 ? static_cast<std::uint8_t>(scan::kF1 + n - 1) : static_cast<std::uint8_t>(scan::kF11 + n - 11);
  return {{make}, 0};
}

Keystroke grey(std::uint8_t make) { return {{make, true}, 0}; }

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
std::uint8_t xterm_modifiers(int param) {
  if (param < 2) return 0;
  const int bits = param - 1;
  std::uint8_t m = 0;
  if (bits & 1) m |= kShift;
  if (bits & (2 | 8)) m |= kAlt;
  if (bits & 4) m |= kCtrl;
  return m;
}

}  // namespace

void TerminalInputDecoder::ground_byte(unsigned char b, std::vector<Keystroke>& out, std::uint8_t extra) {
  if (b == kPromptByte) {
    // A second Ctrl-] closes the prompt again.
    prompt_ = !prompt_;
    return;
  }
  if (b >= 0x80) return;
  if (b == 0x7F || b == 0x08) {
    out.push_back(with({{scan::kBackspace}, 0}, extra));
  } else if (b == '\r' || b == '\n') {
    out.push_back(with({{scan::kEnter}, 0}, extra));
  } else if (b == '\t') {
    out.push_back(with({{scan::kTab}, 0}, extra));
  } else if (b == 0x00) {
    out.push_back(with({keystroke_for_key_char('2')->key, kCtrl}, extra));  // Ctrl+@
  } else if (b < 0x1B) {
    out.push_back(with({keystroke_for_key_char(static_cast<char>('a' + b - 1))->key, kCtrl}, extra));
  } else if (b == 0x1C) {
    out.push_back(with({keystroke_for_key_char('\\')->key, kCtrl}, extra));
  } else if (b == 0x1E) {
    out.push_back(with({keystroke_for_key_char('6')->key, kCtrl}, extra));  // Ctrl+^
  } else if (b == 0x1F) {
    out.push_back(with({keystroke_for_key_char('-')->key, kCtrl}, extra));  // Ctrl+_
  } else if (const auto k = keystroke_for_char(static_cast<char>(b))) {
    out.push_back(with(*k, extra));
  }
}

void TerminalInputDecoder::finish_csi(unsigned char final, std::vector<Keystroke>& out) {
  int first = 0, second = 0, third = 0;
  {
    char* end = nullptr;
    first = static_cast<int>(std::strtol(params_.c_str(), &end, 10));
    if (end && *end == ';') second = static_cast<int>(std::strtol(end + 1, &end, 10));
    if (end && *end == ';') third = static_cast<int>(std::strtol(end + 1, nullptr, 10));
  }
  // A character key with modifiers, as xterm's modifyOtherKeys (CSI 27 ; m ;
  // code ~) and the CSI u protocol (CSI code ; m u) report it: Alt with the
  // period key comes as Alt, the period, as from the keyboard.
  const auto character_key = [&](int code, int modifier_param) {
    if (code <= 0 || code > 0x7E) return;
    std::vector<Keystroke> plain;
    ground_byte(static_cast<unsigned char>(code), plain, 0);
    for (auto& k : plain) out.push_back(with(k, xterm_modifiers(modifier_param)));
  };
  if (final == '~' && first == 27) return character_key(third, second);
  if (final == 'u') return character_key(first, second);
  const std::uint8_t mods = xterm_modifiers(second);
  Keystroke k{};
  switch (final) {
    case 'A':
      k = grey(scan::kUp);
      break;
    case 'B':
      k = grey(scan::kDown);
      break;
    case 'C':
      k = grey(scan::kRight);
      break;
    case 'D':
      k = grey(scan::kLeft);
      break;
    case 'H':
      k = grey(scan::kHome);
      break;
    case 'F':
      k = grey(scan::kEnd);
      break;
    case 'Z':
      k = {{scan::kTab}, kShift};
      break;
    case 'P':
      k = fn_key(1);
      break;
    case 'Q':
      k = fn_key(2);
      break;
    case 'R':
      k = fn_key(3);
      break;
    case 'S':
      k = fn_key(4);
      break;
    case '~':
      switch (first) {
        case 1:
        case 7:
          k = grey(scan::kHome);
          break;
        case 2:
          k = grey(scan::kIns);
          break;
        case 3:
          k = grey(scan::kDel);
          break;
        case 4:
        case 8:
          k = grey(scan::kEnd);
          break;
        case 5:
          k = grey(scan::kPgUp);
          break;
        case 6:
          k = grey(scan::kPgDn);
          break;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
          k = fn_key(first - 10);
          break;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
          k = fn_key(first - 11);
          break;
        case 23:
        case 24:
          k = fn_key(first - 12);
          break;
        default:
          return;
      }
      break;
    default:
      return;  // mouse reports, status replies and the like
  }
  out.push_back(with(k, mods));
}

void TerminalInputDecoder::start_utf8(unsigned char b) {
  // A lead byte: 110xxxxx, 1110xxxx or 11110xxx; anything else is dropped.
  if (b >= 0xC2 && b <= 0xDF) {
    code_point_ = b & 0x1F;
    continuation_bytes_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    code_point_ = b & 0x0F;
    continuation_bytes_ = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    code_point_ = b & 0x07;
    continuation_bytes_ = 3;
  } else {
    return;
  }
  state_ = State::kUtf8;
}

void TerminalInputDecoder::finish_character(char32_t cp, std::vector<Keystroke>& out) {
  if (std::find(std::begin(kOptionPeriod), std::end(kOptionPeriod), cp) != std::end(kOptionPeriod)) {
    out.push_back(with(*keystroke_for_char('.'), kAlt));
  } else if (const auto ch = unicode_to_cp437(cp); ch && *ch >= 0x80) {
    out.push_back(alt_code_keystroke(*ch));
  }
}

void TerminalInputDecoder::deliver(const std::vector<Keystroke>& keys, std::vector<Keystroke>& out) {
  for (const auto& k : keys) {
    if (!prompt_) {
      out.push_back(k);
      continue;
    }
    prompt_ = false;
    if (k == *keystroke_for_char('.'))
      out.push_back(with(k, kAlt));
    else if ((k.modifiers & ~kShift) == 0 && k.alt_code == 0 && k.key == keystroke_for_char('q')->key)
      quit_ = true;
  }
}

std::vector<Keystroke> TerminalInputDecoder::feed(std::string_view bytes) {
  std::vector<Keystroke> out;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    std::vector<Keystroke> keys;
    switch (state_) {
      case State::kUtf8:
        if ((b & 0xC0) == 0x80) {
          code_point_ = (code_point_ << 6) | (b & 0x3F);
          if (--continuation_bytes_ == 0) {
            state_ = State::kGround;
            finish_character(code_point_, keys);
          }
          break;
        }
        // Cut short: the byte starts afresh.
        state_ = State::kGround;
        continuation_bytes_ = 0;
        [[fallthrough]];
      case State::kGround:
        if (b == 0x1B)
          state_ = State::kEscape;
        else if (b >= 0x80)
          start_utf8(b);
        else
          ground_byte(b, keys, 0);
        break;
      case State::kEscape:
        if (b == '[') {
          state_ = State::kCsi;
          params_.clear();
        } else if (b == 'O') {
          state_ = State::kSs3;
        } else if (b == 0x1B) {
          keys.push_back({{scan::kEsc}, 0});  // the first one was a lone Esc
        } else {
          state_ = State::kGround;
          ground_byte(b, keys, kAlt);
        }
        break;
      case State::kCsi:
        if (b == '[' && params_.empty()) {
          state_ = State::kCsiLinuxF;
        } else if (b >= 0x20 && b <= 0x3F) {
          params_.push_back(static_cast<char>(b));
        } else {
          state_ = State::kGround;
          if (b >= 0x40 && b <= 0x7E) finish_csi(b, keys);
        }
        break;
      case State::kCsiLinuxF:
        state_ = State::kGround;
        if (b >= 'A' && b <= 'E') keys.push_back(fn_key(b - 'A' + 1));
        break;
      case State::kSs3:
        state_ = State::kGround;
        switch (b) {
          case 'A':
            keys.push_back(grey(scan::kUp));
            break;
          case 'B':
            keys.push_back(grey(scan::kDown));
            break;
          case 'C':
            keys.push_back(grey(scan::kRight));
            break;
          case 'D':
            keys.push_back(grey(scan::kLeft));
            break;
          case 'H':
            keys.push_back(grey(scan::kHome));
            break;
          case 'F':
            keys.push_back(grey(scan::kEnd));
            break;
          case 'M':
            keys.push_back({{scan::kEnter}, 0});
            break;
          case 'P':
          case 'Q':
          case 'R':
          case 'S':
            keys.push_back(fn_key(b - 'P' + 1));
            break;
          default:
            break;
        }
        break;
    }
    deliver(keys, out);
  }
  return out;
}

std::vector<Keystroke> TerminalInputDecoder::flush() {
  std::vector<Keystroke> keys;
  switch (state_) {
    case State::kEscape:
      keys.push_back({{scan::kEsc}, 0});
      break;
    case State::kCsi:
      if (params_.empty()) ground_byte('[', keys, kAlt);
      break;
    case State::kSs3:
      ground_byte('O', keys, kAlt);
      break;
    case State::kCsiLinuxF:
    case State::kUtf8:
    case State::kGround:
      break;
  }
  state_ = State::kGround;
  params_.clear();
  continuation_bytes_ = 0;
  std::vector<Keystroke> out;
  deliver(keys, out);
  return out;
}

}  // namespace qvn::vpc::frontend
