// The `sim` line: the simulated Hayes modem of modemsim/ on the far end,
// run on the machine's virtual clock.
//
// The modem paces its bytes toward the PC itself, at 1200 bit/s 8N1 (one
// frame 1/120 s), and holds them on XOFF as a modem does; the UART takes
// each one as it has fully arrived. Its DSR and CTS are on (a modem that is
// switched on); it never reaches a carrier, so DCD stays off.
//
// on-dial=COMMAND: each dial starts COMMAND through /bin/sh with the dialled
// digits in QVN_DIAL_NUMBER and the whole dial string in QVN_DIAL_STRING
// (modemsim/on_dial.h), never in the command's text; the run does not wait
// for it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "modemsim/hayes_modem.h"
#include "vpc/serial/serial_line.h"

namespace qvn::vpc::serial {

class SimLine final : public SerialLine {
 public:
  // spec: the scenario text after "sim:" (empty for the default scenario).
  explicit SimLine(modemsim::Scenario scenario, std::string spec = {});
  ~SimLine() override;
  SimLine(const SimLine&) = delete;
  SimLine& operator=(const SimLine&) = delete;

  void advance(Cycles now) override;
  Cycles next_event() const override;
  bool write(std::uint8_t byte, Cycles now) override;
  std::optional<std::uint8_t> read(Cycles now) override;
  bool paced() const override { return true; }
  std::uint8_t inputs() const override { return kInputCts | kInputDsr; }
  bool in_call() const override;
  std::string status() const override;
  std::string name() const override { return spec_.empty() ? "sim" : "sim:" + spec_; }

  const modemsim::HayesModem& modem() const { return modem_; }
  // Test hooks of the modem: bytes, XOFF and XON it sends from now on.
  modemsim::HayesModem& modem() { return modem_; }

 private:
  void dialled(const modemsim::Dial& dial);
  void reap();
  void observe();

  modemsim::HayesModem modem_;
  std::string spec_;
  std::string typing_;        // the command line the PC is typing
  std::string last_command_;  // the last dial command, as typed ("ATDT 5551234")
  // The last answer to a dial (BUSY, RING, NO CARRIER, NO ANSWER), and the one
  // the dial before the present one got.
  std::optional<modemsim::ResultCode> call_result_;
  std::optional<modemsim::ResultCode> result_before_dial_;
  std::vector<pid_t> children_;
};

// modemsim's time (nanoseconds) and the machine's cycles, both from boot.
inline modemsim::Time to_modem_time(Cycles c) { return modemsim::Time(static_cast<std::int64_t>(c) * 250); }
inline Cycles from_modem_time(modemsim::Time t) {
  if (t == modemsim::kNever) return kNever;
  return static_cast<Cycles>((t.count() + 249) / 250);
}
static_assert(kCyclesPerSecond == 4'000'000, "one cycle is 250 ns");

}  // namespace qvn::vpc::serial
