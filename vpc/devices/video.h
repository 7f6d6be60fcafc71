// The colour text display: 80 x 25 cells of character and attribute in video
// memory at B800:0000, shown from the CRTC's start address, and the CRTC
// registers a program reaches through ports 3D4h (index) and 3D5h (data).
//
// CRTC registers used: 0Ah cursor start line (bit 5 switches the cursor
// off), 0Bh cursor end line, 0Ch/0Dh start address (high, low; in cells),
// 0Eh/0Fh cursor location (high, low; in cells). Port 3DAh is the status
// register; its retrace bits toggle on every read so that programs that wait
// for a retrace go on. Ports 3D8h (mode) and 3D9h (colour) are kept.
#pragma once

#include <array>
#include <cstdint>

#include "vpc/core/guest_memory.h"
#include "vpc/devices/device.h"

namespace qvn::vpc {

class Video final : public Device {
 public:
  static constexpr std::uint32_t kTextBase = 0xB8000;
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  static constexpr std::uint16_t kCrtcIndexPort = 0x3D4;
  static constexpr std::uint16_t kCrtcDataPort = 0x3D5;
  static constexpr std::uint16_t kModePort = 0x3D8;
  static constexpr std::uint16_t kColourPort = 0x3D9;
  static constexpr std::uint16_t kStatusPort = 0x3DA;

  static constexpr std::uint8_t kCursorStart = 0x0A;
  static constexpr std::uint8_t kCursorEnd = 0x0B;
  static constexpr std::uint8_t kStartHigh = 0x0C;
  static constexpr std::uint8_t kStartLow = 0x0D;
  static constexpr std::uint8_t kCursorHigh = 0x0E;
  static constexpr std::uint8_t kCursorLow = 0x0F;
  static constexpr std::uint8_t kCursorOff = 0x20;  // in the cursor start register

  static constexpr std::uint8_t kStatusDisplayEnable = 0x01;
  static constexpr std::uint8_t kStatusVerticalRetrace = 0x08;

  explicit Video(const GuestMemory& memory) : memory_(memory) {}

  void reset();

  std::uint8_t crtc(std::uint8_t index) const { return index < crtc_.size() ? crtc_[index] : 0; }
  void set_crtc(std::uint8_t index, std::uint8_t value) {
    if (index < crtc_.size()) crtc_[index] = value;
  }

  std::uint16_t start_address() const { return word(kStartHigh); }
  std::uint16_t cursor_location() const { return word(kCursorHigh); }
  void set_start_address(std::uint16_t cell) { set_word(kStartHigh, cell); }
  void set_cursor_location(std::uint16_t cell) { set_word(kCursorHigh, cell); }
  void set_cursor_shape(std::uint8_t start, std::uint8_t end) {
    crtc_[kCursorStart] = start;
    crtc_[kCursorEnd] = end;
  }

  // The screen as shown (0-based column and row).
  std::uint8_t char_at(int column, int row) const { return memory_.read8(cell_address(column, row)); }
  std::uint8_t attr_at(int column, int row) const { return memory_.read8(cell_address(column, row) + 1); }
  int cursor_column() const;
  int cursor_row() const;
  // Switched on in the CRTC and placed on the screen.
  bool cursor_visible() const;

  void attach(IoBus& bus) override { bus.attach(kCrtcIndexPort, kStatusPort - kCrtcIndexPort + 1, *this); }
  std::uint8_t read_port(std::uint16_t port) override;
  void write_port(std::uint16_t port, std::uint8_t value) override;

 private:
  std::uint32_t cell_address(int column, int row) const {
    return kTextBase + ((start_address() + static_cast<std::uint32_t>(row * kColumns + column)) * 2u & 0x7FFF);
  }
  std::uint16_t word(std::uint8_t high) const {
    return static_cast<std::uint16_t>((crtc_[high] << 8) | crtc_[high + 1]);
  }
  void set_word(std::uint8_t high, std::uint16_t v) {
    crtc_[high] = static_cast<std::uint8_t>(v >> 8);
    crtc_[high + 1] = static_cast<std::uint8_t>(v);
  }
  int cursor_offset() const { return static_cast<int>(cursor_location()) - static_cast<int>(start_address()); }

  const GuestMemory& memory_;
  std::array<std::uint8_t, 0x19> crtc_{};
  std::uint8_t index_ = 0;
  std::uint8_t mode_ = 0;
  std::uint8_t colour_ = 0;
  bool retrace_ = false;
};

}  // namespace qvn::vpc
