// CON: the screen through the BIOS teletype, and keys from the keyboard BIOS.
//
// As DOS's console driver does, it takes every key through INT 16h (00h to
// take, 01h to look), so a resident program that hooks INT 16h sees the
// shell's line input and every program's console reads. The kernel's ROM stub
// makes those calls in guest code and hands the answer back (key_taken,
// key_looked); a request that needs a key answers with a KeyboardRequest and
// is made again once the answer is there.
//
// Line input (INT 21h 0Ah, and reads through a handle) edits as DOS does:
// Backspace removes the last character, Esc cancels the line (a backslash and
// a new line), extended keys do nothing, control characters echo as ^X, and a
// full buffer beeps. Ctrl-C echoes ^C and a new line and gives back an empty
// line: DOS would call INT 23h here, whose handler in the shell starts a new
// prompt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vpc/dos/char_device.h"
#include "vpc/dos/kernel_host.h"

namespace qvn::vpc::dos {

class Console : public CharDevice {
 public:
  explicit Console(KernelHost& host) : host_(host) {}

  std::string name() const override { return "CON"; }
  std::uint16_t device_info() const override;
  // Whole lines, ended by CR LF, edited as line input edits them.
  Result<Transfer> read(std::span<std::uint8_t> out, bool retry) override;
  Result<std::uint16_t> write(std::span<const std::uint8_t> in) override;
  Readiness input_ready(bool retry) override;

  // The keyboard BIOS's answer to the last request.
  void key_taken(std::uint16_t key) { key_ = key; }
  void key_looked(bool waiting) { looked_ = waiting; }

  // One character (01h, 07h, 08h): an extended key comes as 0, then its scan code.
  struct Char {
    std::uint8_t ch = 0;
    KeyboardRequest ask = KeyboardRequest::kNone;
  };
  Char read_char(bool retry);
  // Direct input without waiting (06h with DL=FFh): nothing when no key waits.
  struct Maybe {
    std::optional<std::uint8_t> ch;
    KeyboardRequest ask = KeyboardRequest::kNone;
  };
  Maybe read_char_if_ready(bool retry);
  // Buffered line input (0Ah) into a line of at most max - 1 characters.
  struct Line {
    std::string text;
    KeyboardRequest ask = KeyboardRequest::kNone;
  };
  Line read_line(std::size_t max, bool retry);
  // Drops every key that waits (0Ch), asking the BIOS for each.
  KeyboardRequest flush(bool retry);

  void put(std::uint8_t c);
  // Everything written to the screen through DOS.
  const std::string& captured() const { return capture_; }
  // Line input waits for its first key.
  bool waiting_for_line() const { return editing_ && line_.empty(); }

 private:
  // The key the BIOS gave, as DOS passes it on: extended keys as 0 and their
  // scan code next.
  std::optional<std::uint8_t> take_char();
  // Edits the line with the key the BIOS gave; true when Enter (or Ctrl-C) ends it.
  bool edit(std::size_t max);

  KernelHost& host_;
  std::string capture_;
  std::optional<std::uint16_t> key_;
  std::optional<bool> looked_;
  std::optional<std::uint8_t> pending_scan_;
  std::string line_;
  std::string cooked_;  // a typed line not yet read through a handle
  bool editing_ = false;
};

}  // namespace qvn::vpc::dos
