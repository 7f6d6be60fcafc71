#include "vpc/serial/sim_line.h"

#include <sys/wait.h>

#include <cctype>

#include "modemsim/on_dial.h"

namespace qvn::vpc::serial {
namespace {

using modemsim::Phase;
using modemsim::ResultCode;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The dialer pads a number's groups with blanks to their field widths; one
// blank between groups keeps the state in view on an 80-column status line.
std::string single_blanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

SimLine::SimLine(modemsim::Scenario scenario, std::string spec) : modem_(std::move(scenario)), spec_(std::move(spec)) {
  modem_.set_dial_observer([this](const modemsim::Dial& dial) { dialled(dial); });
}

SimLine::~SimLine() { reap(); }

void SimLine::reap() {
  // Only the commands this line started, so that no other child of the
  // process is taken from its owner.
  std::erase_if(children_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

void SimLine::dialled(const modemsim::Dial& dial) {
  const auto& command = modem_.scenario().on_dial;
  if (!command) return;
  if (const auto child = modemsim::start_on_dial(*command, dial)) children_.push_back(*child);
}

void SimLine::advance(Cycles now) {
  (void)now;
  if (!children_.empty()) reap();
}

Cycles SimLine::next_event() const { return from_modem_time(modem_.next_event()); }

bool SimLine::write(std::uint8_t byte, Cycles now) {
  // The command line as the PC types it, for the status line.
  if (byte == '\r') {
    const std::string line = upper(typing_);
    const auto d = line.find('D');
    if (line.rfind("AT", 0) == 0 && d != std::string::npos) {
      last_command_ = typing_;
      result_before_dial_ = call_result_;
      call_result_.reset();
    }
    typing_.clear();
  } else if (byte == '\b') {
    if (!typing_.empty()) typing_.pop_back();
  } else if (byte >= 0x20 && byte < 0x7F && typing_.size() < 80) {
    typing_ += static_cast<char>(byte);
  }
  modem_.receive(to_modem_time(now), byte);
  observe();
  return true;
}

std::optional<std::uint8_t> SimLine::read(Cycles now) {
  const auto out = modem_.transmit(to_modem_time(now));
  observe();
  if (out) return out->byte;
  return std::nullopt;
}

void SimLine::observe() {
  const auto& r = modem_.status().last_result;
  if (r && *r != ResultCode::kOk && *r != ResultCode::kError) call_result_ = *r;
}

bool SimLine::in_call() const { return modem_.status().phase != Phase::kOnHook; }

std::string SimLine::status() const {
  const modemsim::ModemStatus& s = modem_.status();
  if (s.dials == 0) return s.phase == Phase::kOnHook ? "on hook" : "off hook";
  std::string text = single_blanks(last_command_.empty() ? "ATD" + s.dial_string : last_command_);
  const bool after_busy = result_before_dial_ == ResultCode::kBusy;
  switch (s.phase) {
    case Phase::kDialling:
      text += after_busy ? " - BUSY - redialling" : " - dialling";
      break;
    case Phase::kWaiting:
      if (call_result_ == ResultCode::kRing)
        text += " - RING";
      else
        text += after_busy ? " - BUSY - redialled, waiting" : " - waiting for an answer";
      break;
    case Phase::kOffHook:
      text += " - off hook";
      break;
    case Phase::kOnHook:
      if (call_result_) text += " - " + std::string(modemsim::result_text(*call_result_));
      text += " - on hook";
      break;
  }
  return text;
}

}  // namespace qvn::vpc::serial
