// Draws the virtual screen on an ANSI terminal in the 16 PC colours.
//
// The first frame draws every row; later frames redraw only the rows that
// changed, then place the terminal's cursor where the guest has its cursor
// (or hide it). The attribute's bit 7 is shown as blinking, as a colour
// adapter shows it after the BIOS mode set.
#pragma once

#include <optional>
#include <string>

#include "vpc/frontend/screen.h"

namespace qvn::vpc::frontend {

class TerminalRenderer {
 public:
  // The escape sequences that bring the terminal from the last frame to this
  // one; empty when nothing changed.
  std::string render(const ScreenSnapshot& screen);
  // The next render() draws everything (after a resize, say).
  void invalidate() { last_.reset(); }

 private:
  std::optional<ScreenSnapshot> last_;
};

// SGR sequence for a PC text attribute.
std::string sgr_for_attribute(std::uint8_t attr);

}  // namespace qvn::vpc::frontend
