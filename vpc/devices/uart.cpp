#include "vpc/devices/uart.h"

#include <algorithm>

namespace qvn::vpc {

Uart::Uart(const VirtualClock& clock, std::uint16_t base, serial::SerialLine& line, IrqLine irq)
    : clock_(clock), base_(base), line_(line), irq_(irq) {
  reset();
}

Cycles Uart::to_cycles(std::uint64_t units) {
  return (units * kCyclesPerSecond + kUnitsPerSecond - 1) / kUnitsPerSecond;
}

std::uint64_t Uart::to_units(Cycles c) { return c * kUnitsPerSecond / kCyclesPerSecond; }

void Uart::reset() {
  divisor_ = 12;
  ier_ = 0;
  lcr_ = 0;
  mcr_ = 0;
  lsr_ = kLsrThrEmpty | kLsrTransmitterEmpty;
  msr_deltas_ = 0;
  scratch_ = 0;
  rbr_ = 0;
  thr_ = 0;
  thr_interrupt_ = false;
  overrun_pending_ = false;
  shifting_out_ = false;
  shifting_in_ = false;
  tx_end_ = rx_end_ = to_units(clock_.now());
  inputs_ = current_inputs();
  format_told_ = false;
  line_outputs();
  update_irq();
}

serial::SerialFormat Uart::format() const {
  serial::SerialFormat f;
  f.divisor = divisor_ == 0 ? 0x10000 : divisor_;
  f.data_bits = 5 + (lcr_ & kLcrWordLength);
  if ((lcr_ & kLcrParity) == 0)
    f.parity = 'N';
  else if ((lcr_ & kLcrStick) != 0)
    f.parity = (lcr_ & kLcrEven) != 0 ? 'S' : 'M';
  else
    f.parity = (lcr_ & kLcrEven) != 0 ? 'E' : 'O';
  f.stop_bits = (lcr_ & kLcrTwoStop) != 0 ? 2 : 1;
  return f;
}

std::uint64_t Uart::frame_units() const {
  // Half bits: start 2, data 2 each, parity 2, stop 2, or 3 (1.5 bits with
  // a 5-bit word) or 4 with the two-stop bit set.
  const int data = 5 + (lcr_ & kLcrWordLength);
  int halves = 2 + 2 * data + ((lcr_ & kLcrParity) != 0 ? 2 : 0);
  halves += (lcr_ & kLcrTwoStop) == 0 ? 2 : data == 5 ? 3 : 4;
  // A divisor of 0 counts as 65536, as the chip's 16-bit counter wraps.
  const std::uint64_t divisor = divisor_ == 0 ? 0x10000 : divisor_;
  // One bit is divisor x 16 input clocks: divisor x 16 units per half bit.
  return static_cast<std::uint64_t>(halves) * divisor * (kClocksPerBit * kUnitsPerSecond / kClockHz / 2);
}

std::uint8_t Uart::current_inputs() const {
  if ((mcr_ & kMcrLoop) == 0) return line_.inputs() & 0xF0;
  std::uint8_t in = 0;
  if (mcr_ & kMcrRts) in |= serial::kInputCts;
  if (mcr_ & kMcrDtr) in |= serial::kInputDsr;
  if (mcr_ & kMcrOut1) in |= serial::kInputRi;
  if (mcr_ & kMcrOut2) in |= serial::kInputDcd;
  return in;
}

void Uart::update_inputs() {
  const std::uint8_t now = current_inputs();
  const std::uint8_t changed = now ^ inputs_;
  if (changed & serial::kInputCts) msr_deltas_ |= kMsrDeltaCts;
  if (changed & serial::kInputDsr) msr_deltas_ |= kMsrDeltaDsr;
  if (changed & serial::kInputDcd) msr_deltas_ |= kMsrDeltaDcd;
  // Only the ring's end is latched: RI going from on to off.
  if ((changed & serial::kInputRi) && (now & serial::kInputRi) == 0) msr_deltas_ |= kMsrTrailingRi;
  inputs_ = now;
}

void Uart::line_outputs() {
  // In loopback the DTR and RTS pins are held inactive.
  const bool loop = (mcr_ & kMcrLoop) != 0;
  line_.set_outputs(!loop && (mcr_ & kMcrDtr) != 0, !loop && (mcr_ & kMcrRts) != 0, clock_.now());
}

void Uart::format_changed() {
  const serial::SerialFormat f = format();
  if (format_told_ && f == told_format_) return;
  told_format_ = f;
  format_told_ = true;
  line_.set_format(f);
}

std::uint8_t Uart::interrupt_id() const {
  if ((ier_ & kIerLineStatus) && (lsr_ & kLsrErrors)) return kIirLineStatus;
  if ((ier_ & kIerReceived) && (lsr_ & kLsrDataReady)) return kIirReceived;
  if ((ier_ & kIerTransmitEmpty) && thr_interrupt_) return kIirTransmitEmpty;
  if ((ier_ & kIerModemStatus) && msr_deltas_ != 0) return kIirModemStatus;
  return kIirNone;
}

bool Uart::irq_asserted() const {
  return interrupt_id() != kIirNone && (mcr_ & kMcrOut2) != 0 && (mcr_ & kMcrLoop) == 0;
}

void Uart::update_irq() {
  const bool level = irq_asserted();
  if (level != irq_.high()) irq_.set(level);
}

void Uart::start_transmit(std::uint8_t value, std::uint64_t start_units) {
  tsr_ = value;
  tx_end_ = start_units + frame_units();
  shifting_out_ = true;
  lsr_ &= static_cast<std::uint8_t>(~kLsrTransmitterEmpty);
}

void Uart::write_thr(std::uint8_t value) {
  thr_interrupt_ = false;
  const Cycles now = clock_.now();
  advance(now);
  if (!shifting_out_) {
    // Straight into the shift register: a byte sent back to back with the
    // one before starts the moment that one's stop bit ends.
    const std::uint64_t start = to_cycles(tx_end_) >= now ? tx_end_ : to_units(now);
    start_transmit(value, start);
    lsr_ |= kLsrThrEmpty;
    thr_interrupt_ = true;
  } else {
    // A byte already waiting in THR is overwritten, as on the chip.
    thr_ = value;
    lsr_ &= static_cast<std::uint8_t>(~kLsrThrEmpty);
  }
}

void Uart::received(std::uint8_t value) {
  if ((lsr_ & kLsrDataReady) || overrun_pending_) lsr_ |= kLsrOverrun;
  overrun_pending_ = false;
  rbr_ = value;
  lsr_ |= kLsrDataReady;
}

void Uart::advance(Cycles now) {
  line_.advance(now);
  const bool loop = (mcr_ & kMcrLoop) != 0;
  while (shifting_out_ && to_cycles(tx_end_) <= now) {
    shifting_out_ = false;
    const Cycles at = to_cycles(tx_end_);
    if (loop) {
      received(tsr_);
    } else {
      const bool taken = line_.write(tsr_, at);
      ++bytes_moved_;
      if (monitor_) monitor_(taken ? Direction::kSent : Direction::kDropped, tsr_, at);
    }
    if ((lsr_ & kLsrThrEmpty) == 0) {
      start_transmit(thr_, tx_end_);
      lsr_ |= kLsrThrEmpty;
      thr_interrupt_ = true;
    } else {
      lsr_ |= kLsrTransmitterEmpty;
    }
  }
  for (;;) {
    if (shifting_in_) {
      if (to_cycles(rx_end_) > now) break;
      shifting_in_ = false;
      received(rsr_);
      ++bytes_moved_;
      if (monitor_) monitor_(Direction::kReceived, rsr_, to_cycles(rx_end_));
    }
    // In loopback the receiver hears only the transmitter; the line's bytes wait.
    if (loop) break;
    const std::optional<std::uint8_t> byte = line_.read(now);
    if (!byte) break;
    if (line_.take_overrun()) overrun_pending_ = true;
    if (line_.paced()) {
      rsr_ = *byte;
      rx_end_ = to_units(now);
      shifting_in_ = true;
      continue;
    }
    const std::uint64_t start = to_cycles(rx_end_) >= now ? rx_end_ : to_units(now);
    rsr_ = *byte;
    rx_end_ = start + frame_units();
    shifting_in_ = true;
  }
  update_inputs();
  update_irq();
}

Cycles Uart::next_event() const {
  Cycles next = line_.next_event();
  if (shifting_out_) next = std::min(next, to_cycles(tx_end_));
  if (shifting_in_) next = std::min(next, to_cycles(rx_end_));
  return next;
}

std::uint8_t Uart::read_port(std::uint16_t port) {
  std::uint8_t v = IoBus::kOpenBus;
  switch (static_cast<std::uint16_t>(port - base_)) {
    case kData:
      if (lcr_ & kLcrDlab) {
        v = static_cast<std::uint8_t>(divisor_);
      } else {
        advance(clock_.now());
        v = rbr_;
        lsr_ &= static_cast<std::uint8_t>(~kLsrDataReady);
      }
      break;
    case kInterruptEnable:
      v = (lcr_ & kLcrDlab) ? static_cast<std::uint8_t>(divisor_ >> 8) : ier_;
      break;
    case kInterruptId:
      advance(clock_.now());
      v = interrupt_id();
      if (v == kIirTransmitEmpty) thr_interrupt_ = false;
      break;
    case kLineControl:
      v = lcr_;
      break;
    case kModemControl:
      v = mcr_;
      break;
    case kLineStatus:
      advance(clock_.now());
      v = lsr_;
      lsr_ &= static_cast<std::uint8_t>(~kLsrErrors);
      break;
    case kModemStatus:
      advance(clock_.now());
      v = static_cast<std::uint8_t>(inputs_ | msr_deltas_);
      msr_deltas_ = 0;
      break;
    case kScratch:
      v = scratch_;
      break;
    default:
      break;
  }
  update_irq();
  return v;
}

void Uart::write_port(std::uint16_t port, std::uint8_t value) {
  switch (static_cast<std::uint16_t>(port - base_)) {
    case kData:
      if (lcr_ & kLcrDlab)
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
      else
        write_thr(value);
      break;
    case kInterruptEnable:
      if (lcr_ & kLcrDlab) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
      } else {
        ier_ = value & 0x0F;
        if ((ier_ & kIerTransmitEmpty) && (lsr_ & kLsrThrEmpty)) thr_interrupt_ = true;
      }
      break;
    case kLineControl:
      advance(clock_.now());
      lcr_ = value;
      if ((lcr_ & kLcrDlab) == 0) format_changed();
      break;
    case kModemControl: {
      advance(clock_.now());
      const bool was_loop = (mcr_ & kMcrLoop) != 0;
      mcr_ = value & 0x1F;
      line_outputs();
      // Entering or leaving loopback swaps where MSR's inputs come from,
      // which is no change on either side; within loopback the MCR bits
      // change the inputs as the line would.
      if (was_loop != ((mcr_ & kMcrLoop) != 0))
        inputs_ = current_inputs();
      else
        update_inputs();
      break;
    }
    case kScratch:
      scratch_ = value;
      break;
    default:  // IIR (no FIFO to control), LSR and MSR are read-only
      break;
  }
  update_irq();
}

}  // namespace qvn::vpc
