// Turns the bytes a terminal sends in raw mode into PC keystrokes.
//
// Terminals send Alt+key as ESC followed by the key's character, and the
// cursor, editing and function keys as ESC [ ... or ESC O ... sequences
// (xterm and the Linux console, with xterm's ";m" modifier parameter). So a
// lone ESC is ambiguous until a short pause has passed without more bytes:
// the caller calls flush() after that pause, and the ESC becomes the Esc key.
// Ctrl-] (1Dh) is not passed on: it asks the runner to quit, which no guest
// program can swallow. Bytes of 80h and more (UTF-8 text) have no key on a
// US keyboard and are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vpc/frontend/keys.h"

namespace qvn::vpc::frontend {

class TerminalInputDecoder {
 public:
  static constexpr unsigned char kQuitByte = 0x1D;  // Ctrl-]
  static constexpr int kEscapePauseMs = 50;

  std::vector<Keystroke> feed(std::string_view bytes);
  // The pause has passed: a held ESC is the Esc key; an unfinished sequence
  // after ESC [ or ESC O is Alt with "[" or "O".
  std::vector<Keystroke> flush();
  // Bytes are held waiting for the rest of a sequence.
  bool pending() const { return state_ != State::kGround; }
  bool quit_requested() const { return quit_; }

 private:
  enum class State { kGround, kEscape, kCsi, kCsiLinuxF, kSs3 };

  void ground_byte(unsigned char b, std::vector<Keystroke>& out, std::uint8_t extra_modifiers);
  void finish_csi(unsigned char final, std::vector<Keystroke>& out);

  State state_ = State::kGround;
  std::string params_;
  bool quit_ = false;
};

}  // namespace qvn::vpc::frontend
