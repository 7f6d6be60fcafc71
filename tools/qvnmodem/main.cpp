// qvnmodem [--port N] [--port-file FILE] [--log FILE] [SCENARIO] | --help | --version
//
// Listens on 127.0.0.1 (port N, or a free one), prints "qvnmodem listening on
// 127.0.0.1:PORT", writes PORT to FILE when asked, serves the simulated modem
// to the first client and ends when that client closes the connection.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "qvn/version.h"
#include "tools/qvnmodem/tcp_modem_server.h"

namespace {

constexpr const char* kUsage =
    "usage: qvnmodem [--port N] [--port-file FILE] [--log FILE] [SCENARIO]\n"
    "Serves the simulated Hayes modem on 127.0.0.1 to one client (a PC emulator's\n"
    "serial port connected to a TCP server, raw bytes both ways) and ends when\n"
    "that client closes the connection.\n"
    "  --port N         the port to listen on (default 0: a free one, printed)\n"
    "  --port-file FILE write the port to FILE once listening\n"
    "  --log FILE       write what passes on the line to FILE\n"
    "  --help           this text; --version: the version\n"
    "  SCENARIO: e.g. busy=2,then=silent (see modemsim/scenario.h); default: a ringing line\n";

int fail(const std::string& message) {
  std::cerr << "qvnmodem: " << message << '\n' << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  long port = 0;
  std::string port_file, log_file, scenario_text;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--port" && has_value) {
      try {
        port = std::stol(args[++i]);
      } catch (...) {
        port = -1;
      }
      if (port < 0 || port > 65535) return fail("--port needs a number from 0 to 65535");
    } else if (a == "--port-file" && has_value) {
      port_file = args[++i];
    } else if (a == "--log" && has_value) {
      log_file = args[++i];
    } else if (a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--version") {
      std::cout << "qvnmodem " << qvn::kVersion << '\n';
      return 0;
    } else if (!a.starts_with("--") && scenario_text.empty()) {
      scenario_text = a;
    } else {
      return fail("unexpected argument " + a);
    }
  }
  auto parsed = qvn::modemsim::parse_scenario(scenario_text);
  if (!parsed.scenario) return fail(parsed.error);
  try {
    qvn::tools::TcpModemServer server(static_cast<std::uint16_t>(port), *parsed.scenario);
    if (!log_file.empty()) server.log_to(log_file);
    std::cout << "qvnmodem listening on 127.0.0.1:" << server.port() << std::endl;
    if (!port_file.empty()) {
      // Written whole under another name first, so a reader never sees half.
      const std::string partial = port_file + ".part";
      std::ofstream(partial) << server.port() << '\n';
      std::filesystem::rename(partial, port_file);
    }
    server.serve();
  } catch (const std::exception& e) {
    std::cerr << "qvnmodem: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
