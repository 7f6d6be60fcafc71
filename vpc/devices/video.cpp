#include "vpc/devices/video.h"

namespace qvn::vpc {

namespace {
// The CRTC's values for 80 x 25 colour text (mode 03h).
constexpr std::array<std::uint8_t, 0x19> kText80x25 = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00,
                                                       0x4F, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00, 0x9C, 0x8E,
                                                       0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
}  // namespace

void Video::reset() {
  crtc_ = kText80x25;
  index_ = 0;
  mode_ = 0x29;
  colour_ = 0x30;
  retrace_ = false;
}

int Video::cursor_column() const {
  const int off = cursor_offset();
  return off >= 0 ? off % kColumns : 0;
}

int Video::cursor_row() const {
  const int off = cursor_offset();
  return off >= 0 ? off / kColumns : 0;
}

bool Video::cursor_visible() const {
  if ((crtc_[kCursorStart] & kCursorOff) != 0) return false;
  const int off = cursor_offset();
  return off >= 0 && off < kColumns * kRows;
}

std::uint8_t Video::read_port(std::uint16_t port) {
  switch (port) {
    case kCrtcIndexPort:
      return index_;
    case kCrtcDataPort:
      return crtc(index_);
    case kModePort:
      return mode_;
    case kColourPort:
      return colour_;
    case kStatusPort:
      retrace_ = !retrace_;
      return retrace_ ? static_cast<std::uint8_t>(kStatusDisplayEnable | kStatusVerticalRetrace) : 0;
    default:
      return IoBus::kOpenBus;
  }
}

void Video::write_port(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kCrtcIndexPort:
      index_ = value;
      break;
    case kCrtcDataPort:
      set_crtc(index_, value);
      break;
    case kModePort:
      mode_ = value;
      break;
    case kColourPort:
      colour_ = value;
      break;
    default:
      break;
  }
}

}  // namespace qvn::vpc
