#include "vpc/testing/virtual_pc.h"

#include "vpc/frontend/idle_watch.h"
#include "vpc/serial/line_spec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "vpc/frontend/key_script.h"

#ifndef QVN_DOS_DIR
#error "QVN_DOS_DIR must name the folder of the DOS programs"
#endif

namespace qvn::vpc::testing {

namespace fs = std::filesystem;
using frontend::ScriptAction;

fs::path dos_program_dir() { return fs::path(QVN_DOS_DIR); }

fs::path dos_program(std::string_view name) { return dos_program_dir() / std::string(name); }

TempDrive::TempDrive() {
  std::string pattern = (fs::temp_directory_path() / "qvn_drive_XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempDrive::~TempDrive() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempDrive::put_file(const std::string& name, std::string_view bytes) {
  const fs::path p = path_ / name;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << p;
  return p;
}

fs::path TempDrive::put_file(const std::string& name, std::span<const std::uint8_t> bytes) {
  return put_file(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

fs::path TempDrive::put_dos_program(const std::string& name, const std::string& as) {
  const fs::path from = dos_program(name);
  const fs::path to = path_ / (as.empty() ? name : as);
  std::error_code ec;
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) ADD_FAILURE() << "cannot copy " << from << " (is it built?): " << ec.message();
  return to;
}

std::string TempDrive::read_file(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "no file " << name << " on the drive";
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TempDrive::has_file(const std::string& name) const { return fs::exists(path_ / name); }

VirtualPc::VirtualPc(VirtualPcOptions options) : options_(std::move(options)) {
  MachineConfig config;
  config.clock_mode = options_.clock_mode;
  config.drives = options_.drives;
  config.environment = options_.environment;
  config.dos_major = options_.dos_major;
  config.drivers = options_.drivers;
  config.dos_minor = options_.dos_minor;
  config.clock_start = options_.clock_start;
  config.startup_commands = options_.startup_commands;
  for (std::size_t n = 0; n < lines_.size(); ++n) {
    lines_[n] = options_.com_lines[n];
    if (lines_[n]) continue;
    std::string error;
    const auto spec = serial::parse_line_spec(options_.com[n], error);
    if (!spec) {
      ADD_FAILURE() << "COM" << n + 1 << " " << options_.com[n] << ": " << error;
      continue;
    }
    try {
      lines_[n] = serial::open_line(*spec);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "COM" << n + 1 << " " << e.what();
    }
  }
  config.serial_lines = lines_;
  machine_ = std::make_unique<Machine>(std::move(config));
  machine_->set_serial_monitor([this](const serial::SerialByte& b) { serial_log_.push_back(b); });
  driver_ = std::make_unique<frontend::MachineDriver>(
      *machine_, [this] { dumps_.push_back(frontend::screen_text_dump(screen())); });
  if (!run_until([this] { return at_prompt() || stopped(); }, options_.command_timeout))
    fail("the machine did not reach the shell prompt");
  check_fault();
}

bool VirtualPc::check_fault() const {
  if (!stopped() || machine_->fault().empty()) return true;
  fail("the machine stopped: " + machine_->fault());
  return false;
}

VirtualPc::~VirtualPc() = default;

bool VirtualPc::settle(double max_seconds) {
  frontend::IdleWatch idle(*machine_);
  const bool done =
      run_until([&] { return driver_->feeder().finished() && idle.idle(driver_->at_prompt()); }, max_seconds);
  check_fault();
  return done;
}

std::string VirtualPc::serial_log_text() const {
  std::string s;
  for (const auto& b : serial_log_) s += serial::format_serial_byte(b) + "\n";
  return s;
}

std::string VirtualPc::serial_sent(int port) const {
  std::string s;
  for (const auto& b : serial_log_)
    if (b.port == port && b.sent) s += static_cast<char>(b.byte);
  return s;
}

std::string VirtualPc::serial_received(int port) const {
  std::string s;
  for (const auto& b : serial_log_)
    if (b.port == port && !b.sent) s += static_cast<char>(b.byte);
  return s;
}

serial::SerialLine* VirtualPc::serial_line(int port) const {
  if (port < 1 || port > 4) return nullptr;
  return lines_[static_cast<std::size_t>(port - 1)].get();
}

void VirtualPc::fail(const std::string& what) const {
  ADD_FAILURE() << what << " (after " << virtual_seconds() << " virtual seconds); the screen:\n" << screen_utf8();
}

int VirtualPc::run_command(std::string_view command) { return run_command(command, options_.command_timeout); }

int VirtualPc::run_command(std::string_view command, double timeout_seconds) {
  if (stopped()) {
    fail("the shell has exited; cannot run " + std::string(command));
    return -1;
  }
  auto& feeder = driver_->feeder();
  try {
    feeder.append(ScriptAction::await_prompt());
    feeder.append(frontend::command_keys(command));
    feeder.append(ScriptAction::await_prompt());
  } catch (const frontend::KeyScriptError& e) {
    fail(e.what());
    return -1;
  }
  if (!driver_->run_until([&] { return feeder.finished(); }, timeout_seconds)) {
    fail("\"" + std::string(command) + "\" did not come back to the prompt");
    return -1;
  }
  if (!check_fault()) return -1;
  return stopped() ? exit_code() : last_return_code();
}

bool VirtualPc::type(std::string_view script) {
  try {
    driver_->feeder().append(frontend::parse_key_script(script));
  } catch (const frontend::KeyScriptError& e) {
    fail(e.what());
    return false;
  }
  const bool settled = driver_->run_until([this] { return driver_->script_settled(); }, options_.type_timeout);
  return check_fault() && settled;
}

void VirtualPc::wait(double seconds) {
  driver_->run_until([] { return false; }, seconds);
}

bool VirtualPc::run_until(const std::function<bool()>& pred, double max_seconds) {
  return driver_->run_until(pred, max_seconds);
}

frontend::ScreenSnapshot VirtualPc::screen() const { return frontend::capture_screen(*machine_); }

std::string VirtualPc::row_text(int row) const {
  std::string s(frontend::kScreenColumns, ' ');
  for (int c = 0; c < frontend::kScreenColumns; ++c) s[c] = static_cast<char>(machine_->screen_char(c, row));
  return s;
}

std::string VirtualPc::row_utf8(int row) const { return frontend::row_utf8(screen(), row); }

std::string VirtualPc::screen_utf8() const { return frontend::screen_text_dump(screen()); }

std::string VirtualPc::attrs_dump() const { return frontend::screen_attr_dump(screen()); }

std::uint8_t VirtualPc::cell(int column, int row) const { return machine_->screen_char(column, row); }

std::uint8_t VirtualPc::attr(int column, int row) const { return machine_->screen_attr(column, row); }

std::optional<int> VirtualPc::find_row(std::string_view needle) const {
  for (int r = 0; r < frontend::kScreenRows; ++r) {
    if (row_text(r).find(needle) != std::string::npos) return r;
  }
  return std::nullopt;
}

int VirtualPc::cursor_column() const { return machine_->cursor_column(); }
int VirtualPc::cursor_row() const { return machine_->cursor_row(); }
bool VirtualPc::cursor_visible() const { return machine_->cursor_visible(); }
std::uint64_t VirtualPc::bell_count() const { return machine_->bell_count(); }

GuestMemory& VirtualPc::memory() { return machine_->memory(); }
std::uint16_t VirtualPc::vector_segment(std::uint8_t n) const { return machine_->memory().vector_segment(n); }
std::uint16_t VirtualPc::vector_offset(std::uint8_t n) const { return machine_->memory().vector_offset(n); }

std::vector<dos::Kernel::MemoryBlock> VirtualPc::memory_blocks() const { return machine_->dos().memory_blocks(); }
const std::string& VirtualPc::captured_output() const { return machine_->dos().captured_output(); }
int VirtualPc::last_return_code() const { return machine_->dos().last_return_code(); }
bool VirtualPc::at_prompt() const { return driver_->at_prompt(); }
bool VirtualPc::stopped() const { return machine_->stopped(); }
int VirtualPc::exit_code() const { return machine_->exit_code(); }
double VirtualPc::virtual_seconds() const { return machine_->virtual_seconds(); }

}  // namespace qvn::vpc::testing
