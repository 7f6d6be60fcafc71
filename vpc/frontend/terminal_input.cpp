#include "vpc/frontend/terminal_input.h"

#include <cstdlib>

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
  if (b == kQuitByte) {
    quit_ = true;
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

std::vector<Keystroke> TerminalInputDecoder::feed(std::string_view bytes) {
  std::vector<Keystroke> out;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::kGround:
        if (b == 0x1B)
          state_ = State::kEscape;
        else
          ground_byte(b, out, 0);
        break;
      case State::kEscape:
        if (b == '[') {
          state_ = State::kCsi;
          params_.clear();
        } else if (b == 'O') {
          state_ = State::kSs3;
        } else if (b == 0x1B) {
          out.push_back({{scan::kEsc}, 0});  // the first one was a lone Esc
        } else {
          state_ = State::kGround;
          ground_byte(b, out, kAlt);
        }
        break;
      case State::kCsi:
        if (b == '[' && params_.empty()) {
          state_ = State::kCsiLinuxF;
        } else if (b >= 0x20 && b <= 0x3F) {
          params_.push_back(static_cast<char>(b));
        } else {
          state_ = State::kGround;
          if (b >= 0x40 && b <= 0x7E) finish_csi(b, out);
        }
        break;
      case State::kCsiLinuxF:
        state_ = State::kGround;
        if (b >= 'A' && b <= 'E') out.push_back(fn_key(b - 'A' + 1));
        break;
      case State::kSs3:
        state_ = State::kGround;
        switch (b) {
          case 'A':
            out.push_back(grey(scan::kUp));
            break;
          case 'B':
            out.push_back(grey(scan::kDown));
            break;
          case 'C':
            out.push_back(grey(scan::kRight));
            break;
          case 'D':
            out.push_back(grey(scan::kLeft));
            break;
          case 'H':
            out.push_back(grey(scan::kHome));
            break;
          case 'F':
            out.push_back(grey(scan::kEnd));
            break;
          case 'M':
            out.push_back({{scan::kEnter}, 0});
            break;
          case 'P':
          case 'Q':
          case 'R':
          case 'S':
            out.push_back(fn_key(b - 'P' + 1));
            break;
          default:
            break;
        }
        break;
    }
  }
  return out;
}

std::vector<Keystroke> TerminalInputDecoder::flush() {
  std::vector<Keystroke> out;
  switch (state_) {
    case State::kEscape:
      out.push_back({{scan::kEsc}, 0});
      break;
    case State::kCsi:
      if (params_.empty()) ground_byte('[', out, kAlt);
      break;
    case State::kSs3:
      ground_byte('O', out, kAlt);
      break;
    case State::kCsiLinuxF:
    case State::kGround:
      break;
  }
  state_ = State::kGround;
  params_.clear();
  return out;
}

}  // namespace qvn::vpc::frontend
