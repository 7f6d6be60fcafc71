// iaxmodem (Debian's soft modem with an AT interpreter of its own) as a
// test's child process: one modem on a pseudo-terminal, whose link and
// configuration live in a folder of the test's own, placing its calls to an
// IAX2 peer on 127.0.0.1. It is stopped when this object goes.
//
// iaxmodem reads its configuration only as /etc/iaxmodem/NAME; the NAME
// given leads from there back to the root and into the folder, so that no
// test writes to /etc and parallel runs never share a file, a device link or
// a UDP port.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qvn::test {

class IaxmodemProcess {
 public:
  // The installed iaxmodem, when it is there with its configuration folder.
  static std::optional<std::filesystem::path> installed();

  IaxmodemProcess(const std::filesystem::path& program, const std::filesystem::path& folder, std::uint16_t peer_port);
  ~IaxmodemProcess();
  IaxmodemProcess(const IaxmodemProcess&) = delete;
  IaxmodemProcess& operator=(const IaxmodemProcess&) = delete;

  // The link to the modem's pseudo-terminal, to be opened as a serial line.
  const std::filesystem::path& device() const { return device_; }
  // Waits a few seconds for the link; false when the modem never made it.
  bool ready() const;
  // What iaxmodem wrote on its standard output and error, for a failure.
  std::string output() const;

 private:
  std::filesystem::path device_, output_;
  pid_t pid_ = -1;
};

}  // namespace qvn::test
