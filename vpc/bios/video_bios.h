// The video BIOS for the colour text modes 02h/03h (80 x 25, eight pages of
// 4096 bytes at B800:0000): mode set, cursor shape and position, scrolling,
// reading and writing cells, teletype output and the mode query, with their
// state in the BIOS data area (49h-66h, 84h-89h) and the CRTC.
#pragma once

#include <cstdint>
#include <optional>

#include "vpc/core/guest_memory.h"
#include "vpc/core/regs.h"
#include "vpc/devices/video.h"

namespace qvn::vpc::bios {

class VideoBios {
 public:
  static constexpr int kPages = 8;
  static constexpr std::uint16_t kPageBytes = 0x1000;
  static constexpr std::uint8_t kBlankAttribute = 0x07;
  static constexpr std::uint16_t kDefaultCursorShape = 0x0607;  // start line 6, end line 7

  VideoBios(GuestMemory& memory, Video& video) : memory_(memory), video_(video) {}

  struct Cursor {
    int column = 0;
    int row = 0;
    std::uint8_t start = 0;  // cursor shape, as in the data area
    std::uint8_t end = 0;
  };

  // Modes 02h and 03h (bit 7: keep the screen); others are not supported
  // and return false without a change.
  bool set_mode(std::uint8_t mode);
  void set_cursor_shape(std::uint8_t start, std::uint8_t end);
  void set_cursor(int page, int column, int row);
  Cursor cursor(int page) const;
  void select_page(int page);
  int active_page() const;

  // Scrolls the window (inclusive corners, clipped to the screen) of the active
  // page up or down by lines, filling with blanks in attr; 0 lines clears it.
  void scroll(bool up, int lines, std::uint8_t attr, int top, int left, int bottom, int right);
  // Character (low byte) and attribute (high byte) at the page's cursor.
  std::uint16_t read_cell(int page) const;
  // count copies of ch from the cursor on, with attr or keeping each cell's
  // attribute; the cursor stays. Stops at the end of the page.
  void write_cells(int page, std::uint8_t ch, std::optional<std::uint8_t> attr, int count);
  // Teletype output on the page: CR, LF, BS and BEL act, other characters
  // are written with the cell's attribute; wraps and scrolls at the bottom.
  void teletype(int page, std::uint8_t ch);

  std::uint64_t bell_count() const { return bells_; }

  // INT 10h.
  void int10(Regs& r);

 private:
  std::uint32_t cell_address(int page, int column, int row) const;
  void scroll_page(int page, bool up, int lines, std::uint8_t attr, int top, int left, int bottom, int right);
  void write_string(Regs& r);

  GuestMemory& memory_;
  Video& video_;
  std::uint64_t bells_ = 0;
};

}  // namespace qvn::vpc::bios
