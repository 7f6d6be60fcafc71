#include "vpc/drivers/mouse.h"

#include <span>

namespace qvn::vpc::drivers {

void Mouse::int33(Regs& r) {
  const std::uint32_t buffer = (std::uint32_t{r.es} << 4) + r.dx();
  switch (r.ax()) {
    case 0x0000:
      state_.fill(0);
      r.set_ax(0xFFFF);
      r.set_bx(2);
      break;
    case 0x0015:
      r.set_bx(kStateBytes);
      break;
    case 0x0016:
      memory_.write(buffer, std::span(state_));
      ++saves_;
      break;
    case 0x0017:
      memory_.read(buffer, std::span(state_));
      ++restores_;
      break;
    case 0x0024:
      r.set_bx(0x0626);
      r.set_ch(kTypeSerial);
      r.set_cl(kIrq);
      break;
    default:
      break;
  }
}

}  // namespace qvn::vpc::drivers
