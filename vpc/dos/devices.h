// The kernel's character devices by name, as DOS finds them: in any folder and
// with any extension ("C:\DATA\NUL.TXT" is NUL).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vpc/dos/char_device.h"
#include "vpc/dos/console.h"

namespace qvn::vpc::dos {

class Devices {
 public:
  explicit Devices(KernelHost& host);

  Console& console() { return console_; }
  // The device a path names, or nullptr when it names a file.
  CharDevice* find(const std::string& path);
  // The device name a path's last component stands for: upper case,
  // without its extension.
  static std::string device_name(const std::string& path);
  // The devices of the first three system file table entries: CON, AUX, PRN.
  CharDevice& aux() { return *aux_; }
  CharDevice& printer() { return *printer_; }

 private:
  struct Named {
    std::string name;
    CharDevice* device;
  };
  Console console_;
  std::vector<std::unique_ptr<CharDevice>> owned_;
  std::vector<Named> table_;
  CharDevice* aux_ = nullptr;
  CharDevice* printer_ = nullptr;
};

}  // namespace qvn::vpc::dos
