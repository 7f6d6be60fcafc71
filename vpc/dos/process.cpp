#include "vpc/dos/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "vpc/dos/dos_rom.h"
#include "vpc/dos/program_image.h"

namespace qvn::vpc::dos {

namespace {

constexpr std::uint32_t kConventionalBytes = 0xA0000;
constexpr std::uint16_t kMinimumResident = 6;  // paragraphs DOS keeps at least: the PSP's first 96 bytes
constexpr std::uint16_t kStartFlags = 0x0202;  // interrupts enabled

// The whole program file. Only a regular file is read, and nothing larger
// than conventional memory (such a file could not load anyway).
Result<std::vector<std::uint8_t>> read_program(const std::filesystem::path& host) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return DosError::kAccessDenied;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return DosError::kAccessDenied;
  }
  if (st.st_size > kConventionalBytes) {
    ::close(fd);
    return DosError::kNotEnoughMemory;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

FarPointer cpm_dispatcher() { return {rom::kCodeSegment, rom::entry(rom::kCpmCall)}; }

}  // namespace

void Processes::start_first(std::uint16_t psp, std::uint16_t paragraphs, std::uint16_t environment) {
  PspSetup s;
  s.memory_top = static_cast<std::uint16_t>(psp + paragraphs);
  s.parent = psp;  // the first program is its own parent
  s.environment = environment;
  s.terminate = {memory_.vector_segment(0x22), memory_.vector_offset(0x22)};
  s.ctrl_c = {memory_.vector_segment(0x23), memory_.vector_offset(0x23)};
  s.critical_error = {memory_.vector_segment(0x24), memory_.vector_offset(0x24)};
  s.cpm_dispatcher = cpm_dispatcher();
  build_psp(memory_, psp, s);
  table_.setup_first(psp);
  first_ = current_ = psp;
  dta_ = {psp, psp::kTail};
}

Result<std::uint16_t> Processes::build_environment(std::uint16_t source, const std::string& program_path) {
  std::vector<std::uint8_t> env;
  const std::uint32_t base = linear(source, 0);
  bool ended = false;
  for (std::uint32_t i = 0; i < 0x8000; ++i) {
    const std::uint8_t c = memory_.read8(base + i);
    env.push_back(c);
    if (c == 0 && (i == 0 || memory_.read8(base + i - 1) == 0)) {
      ended = true;
      break;
    }
  }
  if (!ended) return DosError::kBadEnvironment;
  if (env.size() == 1) env.push_back(0);  // an empty environment is two NULs
  if (version_major_ >= 3) {
    // DOS 3 and later put a string count and the program's full path behind the block.
    env.push_back(1);
    env.push_back(0);
    env.insert(env.end(), program_path.begin(), program_path.end());
    env.push_back(0);
  }
  std::uint16_t largest = 0;
  auto seg = chain_.allocate(static_cast<std::uint16_t>((env.size() + 15) / 16), current_, largest);
  if (!seg.ok()) return seg.error;
  memory_.write(linear(seg.value, 0), env);
  return seg.value;
}

Result<Processes::Start> Processes::exec(const std::string& path, std::uint32_t pb, const Regs& caller) {
  auto where = files_.resolve(path);
  if (!where.ok()) return where.error;
  if (!where.value.existing || where.value.is_directory || where.value.name.empty()) return DosError::kFileNotFound;
  auto file = read_program(*where.value.existing);
  if (!file.ok()) return file.error;
  auto program = parse_program(file.value);
  if (!program.ok()) return program.error;
  const ProgramImage& p = program.value;

  std::uint16_t env_source = memory_.read16(pb);
  if (env_source == 0) env_source = memory_.read16(linear(current_, psp::kEnvironment));
  auto env = build_environment(env_source, where.value.path.text());
  if (!env.ok()) return env.error;

  const std::uint16_t largest = chain_.largest_free();
  if (largest < p.needed_paragraphs()) {
    chain_.free(env.value);
    chain_.coalesce();
    return DosError::kNotEnoughMemory;
  }
  const auto size = static_cast<std::uint16_t>(std::min<std::uint32_t>(largest, p.wanted_paragraphs()));
  std::uint16_t unused = 0;
  const std::uint16_t child = chain_.allocate(size, current_, unused).value;
  const auto load = static_cast<std::uint16_t>(child + psp::kParagraphs);
  if (auto placed = place_program(memory_, p, load, std::uint32_t{child} + size); !placed.ok()) {
    chain_.free(child);
    chain_.free(env.value);
    chain_.coalesce();
    return placed.error;
  }
  chain_.set_owner(child, child);
  chain_.set_owner(env.value, child);
  chain_.set_name(child, where.value.name.substr(0, where.value.name.find('.')));

  // The parent continues after its INT 21h: that is the child's terminate address.
  const std::uint32_t frame = linear(caller.ss, caller.sp());
  PspSetup s;
  s.memory_top = static_cast<std::uint16_t>(child + size);
  s.parent = current_;
  s.environment = env.value;
  s.terminate = read_far(memory_, frame);
  s.ctrl_c = {memory_.vector_segment(0x23), memory_.vector_offset(0x23)};
  s.critical_error = {memory_.vector_segment(0x24), memory_.vector_offset(0x24)};
  s.cpm_dispatcher = cpm_dispatcher();
  Start start;
  for (int i = 0; i < 2; ++i) {
    const FarPointer fcb = read_far(memory_, pb + 6 + static_cast<std::uint32_t>(i) * 4);
    auto& copy = i == 0 ? s.fcb1 : s.fcb2;
    memory_.read(linear(fcb.segment, fcb.offset), copy);
    if (copy[0] != 0 && !files_.drive_exists(copy[0] - 1))
      start.fcb_drives |= static_cast<std::uint16_t>(0xFF << (8 * i));
  }
  const FarPointer tail = read_far(memory_, pb + 2);
  const std::uint32_t t = linear(tail.segment, tail.offset);
  const std::uint8_t n = std::min<std::uint8_t>(memory_.read8(t), psp::kTailMax);
  for (std::uint32_t i = 0; i < n; ++i) s.tail.push_back(static_cast<char>(memory_.read8(t + 1 + i)));
  build_psp(memory_, child, s);
  memory_.set_vector(0x22, s.terminate.segment, s.terminate.offset);
  table_.inherit(current_, child);

  // The parent's state, for its return.
  write_far(memory_, linear(current_, psp::kStack), {caller.ss, caller.sp()});
  parents_[child] = Parent{caller, dta_};
  current_ = child;
  dta_ = {child, psp::kTail};

  start.psp = child;
  if (p.exe) {
    start.cs = static_cast<std::uint16_t>(load + p.cs);
    start.ip = p.ip;
    start.ss = static_cast<std::uint16_t>(load + p.ss);
    start.sp = p.sp;
  } else {
    start.cs = start.ss = child;
    start.ip = 0x100;
    start.sp = size >= 0x1000 ? 0xFFFE : static_cast<std::uint16_t>(size * 16 - 2);
    memory_.write16(linear(start.ss, start.sp), 0);  // a RET from the program reaches PSP:0000, INT 20h
  }
  return start;
}

std::optional<Regs> Processes::terminate(const Regs& caller, std::uint8_t code, EndType type,
                                         std::optional<std::uint16_t> keep) {
  const std::uint16_t ending = current_;
  const std::uint32_t a = linear(ending, 0);
  const std::uint16_t parent = memory_.read16(a + psp::kParent);
  return_code_ = static_cast<std::uint16_t>((static_cast<std::uint16_t>(type) << 8) | code);
  if (ending == first_ || parent == ending) return std::nullopt;
  for (auto [n, field] : {std::pair{0x22, psp::kTerminate}, {0x23, psp::kCtrlC}, {0x24, psp::kCriticalError}}) {
    const FarPointer v = read_far(memory_, a + field);
    memory_.set_vector(static_cast<std::uint8_t>(n), v.segment, v.offset);
  }
  if (keep) {
    std::uint16_t largest = 0;
    chain_.resize(ending, std::max(*keep, kMinimumResident), largest);
  } else {
    table_.close_all(ending);
    chain_.free_owned_by(ending);
  }
  chain_.coalesce();
  current_ = parent;

  Regs r = caller;
  auto it = parents_.find(ending);
  if (it != parents_.end()) {
    r = it->second.regs;
    r.eflags = caller.eflags;
    dta_ = it->second.dta;
    parents_.erase(it);
  } else {
    const FarPointer stack = read_far(memory_, linear(parent, psp::kStack));
    r.ss = stack.segment;
    r.set_sp(stack.offset);
    dta_ = {parent, psp::kTail};
  }
  // Back to the terminate address, which normally follows the parent's INT 21h.
  write_far(memory_, linear(r.ss, r.sp()), read_far(memory_, a + psp::kTerminate));
  return r;
}

std::uint16_t Processes::take_return_code() {
  const std::uint16_t code = return_code_;
  return_code_ = 0;  // DOS answers this once
  return code;
}

}  // namespace qvn::vpc::dos
