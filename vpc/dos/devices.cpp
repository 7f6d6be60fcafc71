#include "vpc/dos/devices.h"

#include <cctype>

namespace qvn::vpc::dos {

namespace {
constexpr std::uint16_t kPlainDevice = devinfo::kCharacterDevice | devinfo::kDevice;
}  // namespace

Devices::Devices(KernelHost& host) : console_(host) {
  auto add = [this](std::unique_ptr<CharDevice> d) {
    CharDevice* p = d.get();
    table_.push_back({p->name(), p});
    owned_.push_back(std::move(d));
    return p;
  };
  table_.push_back({"CON", &console_});
  add(std::make_unique<NullDevice>("NUL", kPlainDevice | devinfo::kNull));
  // The serial and parallel ports have no port behind them yet: each is a
  // device of its own, so that a real one replaces it here.
  CharDevice* com1 = nullptr;
  for (const char* port : {"COM1", "COM2", "COM3", "COM4"}) {
    CharDevice* d = add(std::make_unique<NullDevice>(port, kPlainDevice));
    if (com1 == nullptr) com1 = d;
  }
  CharDevice* lpt1 = nullptr;
  for (const char* port : {"LPT1", "LPT2", "LPT3"}) {
    CharDevice* d = add(std::make_unique<NullDevice>(port, kPlainDevice));
    if (lpt1 == nullptr) lpt1 = d;
  }
  // AUX and PRN are other names of COM1 and LPT1.
  table_.push_back({"AUX", com1});
  table_.push_back({"PRN", lpt1});
  aux_ = com1;
  printer_ = lpt1;
}

std::string Devices::device_name(const std::string& path) {
  std::string name = path;
  const auto slash = name.find_last_of("\\/:");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const auto dot = name.find('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

CharDevice* Devices::find(const std::string& path) {
  const std::string name = device_name(path);
  for (const Named& n : table_)
    if (n.name == name) return n.device;
  return nullptr;
}

}  // namespace qvn::vpc::dos
