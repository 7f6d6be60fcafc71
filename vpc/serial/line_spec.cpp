#include "vpc/serial/line_spec.h"

#include <charconv>

#include "vpc/serial/host_serial_line.h"
#include "vpc/serial/sim_line.h"
#include "vpc/serial/socket_line.h"

namespace qvn::vpc::serial {
namespace {

std::optional<std::uint16_t> parse_port(std::string_view s, bool zero_allowed) {
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || v > 65535 || (v == 0 && !zero_allowed))
    return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

}  // namespace

std::optional<LineSpec> parse_line_spec(const std::string& text, std::string& error) {
  LineSpec spec;
  spec.text = text;
  if (text == "none") {
    spec.kind = LineSpec::Kind::kNone;
  } else if (text == "sim" || text.rfind("sim:", 0) == 0) {
    spec.kind = LineSpec::Kind::kSim;
    spec.scenario_text = text.size() > 4 ? text.substr(4) : "";
    const modemsim::ScenarioParse parsed = modemsim::parse_scenario(spec.scenario_text);
    if (!parsed.scenario) {
      error = parsed.error;
      return std::nullopt;
    }
    spec.scenario = *parsed.scenario;
  } else if (text.rfind("tcp:", 0) == 0) {
    spec.kind = LineSpec::Kind::kTcp;
    const std::string rest = text.substr(4);
    const auto colon = rest.rfind(':');
    const auto port = colon == std::string::npos ? std::nullopt : parse_port(rest.substr(colon + 1), false);
    if (colon == 0 || colon == std::string::npos || !port) {
      error = "expected tcp:HOST:PORT, as tcp:localhost:5555";
      return std::nullopt;
    }
    spec.host = rest.substr(0, colon);
    // [::1]:5555 names an IPv6 address.
    if (spec.host.size() > 2 && spec.host.front() == '[' && spec.host.back() == ']')
      spec.host = spec.host.substr(1, spec.host.size() - 2);
    spec.port = *port;
  } else if (text.rfind("listen:", 0) == 0) {
    spec.kind = LineSpec::Kind::kListen;
    const auto port = parse_port(std::string_view(text).substr(7), true);
    if (!port) {
      error = "expected listen:PORT, a port number from 0 (any free port) to 65535";
      return std::nullopt;
    }
    spec.port = *port;
  } else if (!text.empty() && text.front() == '/') {
    spec.kind = LineSpec::Kind::kDevice;
    spec.device = text;
  } else {
    error = "expected sim, sim:SCENARIO, tcp:HOST:PORT, listen:PORT, a device such as /dev/ttyUSB0, or none";
    return std::nullopt;
  }
  return spec;
}

std::shared_ptr<SerialLine> open_line(const LineSpec& spec, const std::filesystem::path& lock_dir) {
  switch (spec.kind) {
    case LineSpec::Kind::kNone:
      return nullptr;
    case LineSpec::Kind::kSim:
      return std::make_shared<SimLine>(spec.scenario, spec.scenario_text);
    case LineSpec::Kind::kTcp:
      return SocketLine::connect(spec.host, spec.port);
    case LineSpec::Kind::kListen:
      return SocketLine::listen(spec.port);
    case LineSpec::Kind::kDevice:
      return std::make_shared<HostSerialLine>(spec.device, lock_dir);
  }
  return nullptr;
}

}  // namespace qvn::vpc::serial
