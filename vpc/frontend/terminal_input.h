// Turns the bytes a terminal sends in raw mode into PC keystrokes.
//
// Terminals send Alt+key as ESC followed by the key's character, and the
// cursor, editing and function keys as ESC [ ... or ESC O ... sequences
// (xterm and the Linux console, with xterm's ";m" modifier parameter). So a
// lone ESC is ambiguous until a short pause has passed without more bytes:
// the caller calls flush() after that pause, and the ESC becomes the Esc key.
// Ctrl-] (1Dh) is not passed on: it opens the runner's prompt, which no
// guest program can swallow, and the next key is the runner's: "." presses
// Alt with the period key (for a terminal whose Alt cannot send it), "q"
// quits, Esc and any other key go back.
//
// Bytes of 80h and more are UTF-8 text. Terminals whose Option key types
// characters (macOS Terminal and iTerm2 by default) send "≥" for Option with
// the period key on US and UK layouts and "…" on German and others: both are
// Alt with the period key, the hotkey. Any other character that code page 437
// has is typed as that character, Alt and its code on the keypad; the rest
// has no key and is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vpc/frontend/keys.h"

namespace qvn::vpc::frontend {

class TerminalInputDecoder {
 public:
  static constexpr unsigned char kPromptByte = 0x1D;  // Ctrl-]
  static constexpr int kEscapePauseMs = 50;
  // Characters Option with the period key types: "≥" and "…".
  static constexpr char32_t kOptionPeriod[] = {U'\u2265', U'\u2026'};

  std::vector<Keystroke> feed(std::string_view bytes);
  // The pause has passed: a held ESC is the Esc key; an unfinished sequence
  // after ESC [ or ESC O is Alt with "[" or "O".
  std::vector<Keystroke> flush();
  // Bytes are held waiting for the rest of a sequence.
  bool pending() const { return state_ != State::kGround; }
  // Ctrl-] was typed and the runner waits for its key.
  bool prompt_open() const { return prompt_; }
  bool quit_requested() const { return quit_; }

 private:
  enum class State { kGround, kEscape, kCsi, kCsiLinuxF, kSs3, kUtf8 };

  void ground_byte(unsigned char b, std::vector<Keystroke>& out, std::uint8_t extra_modifiers);
  void finish_csi(unsigned char final, std::vector<Keystroke>& out);
  void start_utf8(unsigned char b);
  void finish_character(char32_t cp, std::vector<Keystroke>& out);
  // Keys decoded while the prompt is open are the runner's.
  void deliver(const std::vector<Keystroke>& keys, std::vector<Keystroke>& out);

  State state_ = State::kGround;
  std::string params_;
  char32_t code_point_ = 0;
  int continuation_bytes_ = 0;
  bool prompt_ = false;
  bool quit_ = false;
};

}  // namespace qvn::vpc::frontend
