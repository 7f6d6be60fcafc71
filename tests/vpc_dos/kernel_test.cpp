// The kernel over bare memory: INT 21h calls are made the way the DOS ROM
// stub makes them, and the shell's ROM loop is followed step by step.
#include "vpc/dos/kernel.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fake_host.h"
#include "vpc/testing/guest_programs.h"

namespace qvn::vpc::dos {
namespace {

namespace fs = std::filesystem;
using testing::FakeHost;

constexpr std::uint16_t kScratch = 0x9000;  // a stack and buffers for direct calls

std::vector<std::uint8_t> program(const std::string& bytes) { return {bytes.begin(), bytes.end()}; }

void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class KernelTest : public ::testing::Test {
 protected:
  explicit KernelTest(std::uint8_t major = 5, std::uint8_t minor = 0) : root(testing::scratch("kernel")) {
    fs::create_directories(root / "data");
    std::ofstream(root / "data" / "notes.txt") << "first line\r\nsecond\x1Ahidden";
    std::ofstream(root / "readme.txt") << "hello";
    write_file(root / "prog.com", program(vpc::testing::kExitCom));
    write_file(root / "qvnd.000", program(vpc::testing::kExitAfterDataCom));
    DosConfig config;
    config.drives = {{'C', root}};
    config.environment = {{"QVNK", "C:\\DATA"}};
    config.version_major = major;
    config.version_minor = minor;
    kernel.emplace(memory, host, config);
    kernel->boot(shell);
  }
  ~KernelTest() override { fs::remove_all(root); }

  // Follows the shell's ROM loop until it waits for a line, or ends.
  // child runs whenever a program has been started.
  void run_shell(const std::function<void(Regs&)>& child = {}) {
    for (int steps = 0; steps < 1000; ++steps) {
      if (waiting) {
        if (testing::int21(memory, host, shell, true)) return;
        waiting = false;
      } else {
        host.traps.at(rom::kTrapShell)(shell);
        if (shell.flag(Regs::kZero)) return;
        if (shell.flag(Regs::kCarry)) {
          ++video_calls;
          continue;
        }
        if (testing::int21(memory, host, shell)) {
          waiting = true;
          return;
        }
      }
      if (shell.cs != rom::kCodeSegment) {
        ASSERT_TRUE(child) << "a program was started";
        child(shell);
        ASSERT_EQ(shell.cs, rom::kCodeSegment) << "the program did not end";
      }
    }
    FAIL() << "the shell never waited";
  }
  void command(const std::string& line, const std::function<void(Regs&)>& child = {}) {
    run_shell(child);
    host.screen.clear();
    // The BIOS buffer holds 15 keys: type in pieces, as a user would.
    const std::string keys = line + "\r";
    for (std::size_t at = 0; at < keys.size(); at += 10) {
      testing::type_text(memory, keys.substr(at, 10));
      run_shell(child);
    }
  }

  // A direct INT 21h call on a scratch stack; returns the carry flag.
  bool call(Regs& r) {
    r.ss = kScratch;
    r.set_sp(0xFFF0);
    r.cs = 0x5000;
    EXPECT_FALSE(testing::int21(memory, host, r));
    return r.flag(Regs::kCarry);
  }
  bool call(std::uint16_t ax, Regs& r) {
    r.set_ax(ax);
    return call(r);
  }
  void put_string(std::uint16_t off, const std::string& s) { memory.write_asciz(linear(kScratch, off), s); }

  std::uint8_t indos() const { return memory.read8(kernel->indos_address()); }

  fs::path root;
  GuestMemory memory;
  FakeHost host;
  std::optional<Kernel> kernel;
  Regs shell;
  bool waiting = false;
  int video_calls = 0;
};

TEST_F(KernelTest, BootPointsTheDosVectorsAtTheRomAndBuildsTheChain) {
  for (std::uint8_t n = 0x20; n <= 0x2F; ++n)
    EXPECT_EQ(linear(memory.vector_segment(n), memory.vector_offset(n)) & 0xF8000, linear(kDosRomSegment, 0)) << int(n);
  // INT 2Fh with a function nobody handles leaves AL as it was: DOS's handler
  // goes on to a plain IRET.
  const std::uint32_t next = linear(kDosRomSegment, rom::kInt2fNext);
  EXPECT_EQ(memory.read8(linear(memory.read16(next + 2), memory.read16(next))), 0xCF);
  const auto blocks = kernel->memory_blocks();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].owner, blocks[0].segment);  // the shell's PSP block
  EXPECT_EQ(blocks[0].owner_name, "COMMAND");
  EXPECT_EQ(blocks[1].owner, blocks[0].segment);  // its environment
  EXPECT_EQ(blocks[2].type, 'Z');
  EXPECT_EQ(blocks[2].segment + blocks[2].paragraphs, 0xA000);
  EXPECT_EQ(linear(shell.cs, shell.ip), linear(kDosRomSegment, rom::kShell));
  EXPECT_EQ(shell.ss, blocks[0].segment);
}

TEST_F(KernelTest, PromptWaitsInGuestCodeWithInDosSet) {
  run_shell();
  EXPECT_TRUE(kernel->shell_waiting_for_input());
  EXPECT_EQ(host.screen, "C:\\>");
  EXPECT_EQ(indos(), 1);
  // Each retry without a key keeps waiting; the stub calls INT 28h between them.
  EXPECT_TRUE(testing::int21(memory, host, shell, true));
  testing::type_text(memory, "V");
  run_shell();
  EXPECT_FALSE(kernel->shell_waiting_for_input());  // something is typed
  EXPECT_EQ(host.screen, "C:\\>V");
}

TEST_F(KernelTest, ShellCommands) {
  struct Case {
    std::string line;
    std::string expected;  // part of the output
  };
  const Case cases[] = {
      {"VER", "DOS Version 5.00"},
      {"NOSUCH", "Bad command or file name"},
      {"SET", "QVNK=C:\\DATA"},
      {"TYPE DATA\\NOTES.TXT", "first line\r\nsecond"},
      {"DIR", "README   TXT"},
      {"DIR DATA", "NOTES    TXT"},
      {"MEM", "COMMAND"},
      {"MEM", "Largest free block:"},
      {"CD", "C:\\"},
      {"TYPE NOPE.TXT", "File not found"},
      {"E:", "Invalid drive specification"},
  };
  for (const Case& c : cases) {
    command(c.line);
    EXPECT_NE(host.screen.find(c.expected), std::string::npos) << c.line << " gave:\n" << host.screen;
  }
  command("TYPE DATA\\NOTES.TXT");
  EXPECT_EQ(host.screen.find("hidden"), std::string::npos);  // TYPE stops at Ctrl-Z
}

TEST_F(KernelTest, SetAndCdChangeTheShellState) {
  command("set temp=C:\\TMP");
  command("SET");
  EXPECT_NE(host.screen.find("TEMP=C:\\TMP\r\n"), std::string::npos);
  command("SET TEMP=");
  command("SET");
  EXPECT_EQ(host.screen.find("TEMP="), std::string::npos);
  command("SET TEMP = C:\\TMP");
  command("SET");
  EXPECT_NE(host.screen.find("TEMP = C:\\TMP\r\n"), std::string::npos);
  command("CD DATA");
  EXPECT_NE(host.screen.find("C:\\DATA>"), std::string::npos);
  command("CD..");
  EXPECT_NE(host.screen.find("C:\\>"), std::string::npos);
  command("CD NOWHERE");
  EXPECT_NE(host.screen.find("Invalid directory"), std::string::npos);
}

TEST_F(KernelTest, ProgramRunsWithItsPspAndReturnsItsCode) {
  const auto before = kernel->memory_blocks();
  const std::uint16_t shell_psp = before[0].segment;
  std::uint16_t child_psp = 0;
  command("PROG a.txt  b", [&](Regs& c) {
    child_psp = c.ds;
    const std::uint32_t psp = linear(c.ds, 0);
    EXPECT_EQ(c.cs, c.ds);
    EXPECT_EQ(c.ip, 0x100);
    EXPECT_EQ(c.sp(), 0xFFFE);
    EXPECT_EQ(memory.read16(linear(c.ss, c.sp())), 0);  // RET reaches INT 20h at PSP:0000
    EXPECT_EQ(memory.read16(psp), 0x20CD);
    EXPECT_EQ(memory.read16(psp + 0x16), shell_psp);
    EXPECT_EQ(memory.read16(psp + 0x02), 0xA000);  // the largest block, up to the end of memory
    EXPECT_EQ(memory.read_asciz(psp + 0x81, 20), " a.txt  b\r");
    EXPECT_EQ(memory.read8(psp + 0x80), 9);
    EXPECT_EQ(memory.read_asciz(psp + 0x5D, 11), "A       TXT");
    EXPECT_EQ(memory.read_asciz(psp + 0x6D, 11), "B          ");
    for (std::uint32_t h = 0; h < 5; ++h) EXPECT_NE(memory.read8(psp + 0x18 + h), 0xFF) << h;
    // Environment: the shell's strings, then a count of 1 and the program's full path.
    const std::uint32_t env = linear(memory.read16(psp + 0x2C), 0);
    std::uint32_t at = env;
    bool found = false;
    while (memory.read8(at) != 0) {
      const std::string s = memory.read_asciz(at);
      found |= s == "QVNK=C:\\DATA";
      at += static_cast<std::uint32_t>(s.size()) + 1;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(memory.read16(at + 1), 1);
    EXPECT_EQ(memory.read_asciz(at + 3), "C:\\PROG.COM");
    // InDOS is clear while the program runs.
    EXPECT_EQ(indos(), 0);
    c.set_ax(0x4C2A);
    EXPECT_FALSE(testing::int21(memory, host, c));
    EXPECT_FALSE(c.flag(Regs::kCarry));
  });
  EXPECT_EQ(kernel->last_return_code(), 42);
  // Ending the program gave back its memory and its environment.
  const auto after = kernel->memory_blocks();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.back().paragraphs, before.back().paragraphs);
  EXPECT_NE(child_psp, 0);
}

// What a typed name runs follows DOS: a bare name is a .COM, .EXE or .BAT
// file; a name typed with another extension never runs, program image or not.
TEST_F(KernelTest, TypedNamesRunOnlyProgramsAsDosWould) {
  struct Case {
    const char* line;
    bool runs;
  };
  const Case cases[] = {
      {"PROG", true},        {"prog.com", true}, {"QVND.000", false}, {"C:\\QVND.000", false}, {"QVND", false},
      {"README.TXT", false}, {"README", false},  {"DATA", false},     {"*.COM", false},
  };
  for (const Case& c : cases) {
    bool ran = false;
    command(c.line, [&](Regs& child) {
      ran = true;
      child.set_ax(0x4C00);
      testing::int21(memory, host, child);
    });
    EXPECT_EQ(ran, c.runs) << c.line;
    EXPECT_EQ(host.screen.find("Bad command or file name") == std::string::npos, c.runs) << c.line << ":\n"
                                                                                         << host.screen;
  }
}

TEST_F(KernelTest, BatchFileRunsItsLinesWithItsArguments) {
  std::ofstream(root / "go.bat") << "@ECHO OFF\r\nECHO first %1 and %2 at 100%%\r\nPROG\r\nECHO done\x1Aignored";
  int runs = 0;
  command("GO alpha beta", [&](Regs& child) {
    ++runs;
    child.set_ax(0x4C07);
    testing::int21(memory, host, child);
  });
  EXPECT_EQ(runs, 1);
  EXPECT_NE(host.screen.find("first alpha and beta at 100%\r\n"), std::string::npos) << host.screen;
  EXPECT_NE(host.screen.find("done\r\n"), std::string::npos);
  EXPECT_EQ(host.screen.find("ignored"), std::string::npos);
  EXPECT_EQ(host.screen.find("ECHO first"), std::string::npos) << "ECHO OFF hides the lines";
  EXPECT_EQ(kernel->last_return_code(), 7);
  // Echo is on again after the batch file, and lines of one without ECHO OFF show.
  std::ofstream(root / "two.bat") << "VER\r\n";
  command("TWO");
  EXPECT_NE(host.screen.find("VER\r\n"), std::string::npos) << host.screen;
  EXPECT_NE(host.screen.find("DOS Version"), std::string::npos);
}

TEST_F(KernelTest, ResidentProgramKeepsItsMemoryAndFiles) {
  Regs r;
  r.ds = r.es = kScratch;
  put_string(0x100, "PROG.COM");
  memory.fill(linear(kScratch, 0x200), 14, 0);
  memory.write16(linear(kScratch, 0x202), 0x180);  // an empty command tail
  memory.write16(linear(kScratch, 0x204), kScratch);
  memory.write16(linear(kScratch, 0x180), 0x0D00);
  r.set_dx(0x100);
  r.set_bx(0x200);
  memory.set_vector(0x23, 0x4000, 0x0023);
  memory.set_vector(0x24, 0x4000, 0x0024);
  const std::uint16_t parent_psp = kernel->memory_blocks()[0].segment;
  ASSERT_FALSE(call(0x4B00, r));
  const std::uint16_t child_psp = r.ds;
  {
    // The child's PSP: where the parent goes on (after its INT 21h), the Ctrl-C
    // and critical error vectors in force, the parent and the environment; the
    // parent's PSP keeps its stack at 2Eh.
    const std::uint32_t psp = linear(child_psp, 0);
    EXPECT_EQ(memory.read16(psp + 0x0A), 0x1234);
    EXPECT_EQ(memory.read16(psp + 0x0C), 0x5000);
    EXPECT_EQ(memory.read32(psp + 0x0E), 0x40000023u);
    EXPECT_EQ(memory.read32(psp + 0x12), 0x40000024u);
    EXPECT_EQ(memory.read16(psp + 0x16), parent_psp);
    EXPECT_EQ(memory.read16(linear(parent_psp, 0x2E)), 0xFFF0 - 6);
    EXPECT_EQ(memory.read16(linear(parent_psp, 0x30)), kScratch);
    const std::uint16_t env = memory.read16(psp + 0x2C);
    EXPECT_EQ(memory.read16(linear(static_cast<std::uint16_t>(env - 1), 1)), child_psp)
        << "the child owns its environment";
  }
  // Now in the child: it hooks Ctrl-C, creates a file and stays resident with 20h paragraphs.
  r.ds = 0x4100;
  r.set_dx(0x0000);
  r.set_ax(0x2523);
  ASSERT_FALSE(testing::int21(memory, host, r));
  r.ds = kScratch;
  put_string(0x100, "KEEP.DAT");
  r.set_dx(0x100);
  r.set_cx(0);
  r.set_ax(0x3C00);
  ASSERT_FALSE(testing::int21(memory, host, r));
  ASSERT_FALSE(r.flag(Regs::kCarry));
  r.set_ax(0x3100);
  r.set_dx(0x20);
  ASSERT_FALSE(testing::int21(memory, host, r));
  EXPECT_EQ(r.ss, kScratch);  // back on the parent's stack
  EXPECT_FALSE(r.flag(Regs::kCarry));
  EXPECT_EQ(linear(memory.vector_segment(0x23), memory.vector_offset(0x23)), linear(0x4000, 0x0023))
      << "ending restores the Ctrl-C vector from the PSP";
  const auto blocks = kernel->memory_blocks();
  std::size_t kept = blocks.size();
  for (std::size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].segment == child_psp && blocks[i].owner == child_psp && blocks[i].paragraphs == 0x20) kept = i;
  ASSERT_LT(kept, blocks.size() - 1);
  EXPECT_EQ(blocks[kept - 1].owner, child_psp) << "the environment stays, below the program";
  EXPECT_EQ(blocks[kept + 1].segment, child_psp + 0x21) << "the rest is free right after the kept block";
  EXPECT_EQ(blocks[kept + 1].owner, 0);
  EXPECT_EQ(blocks[kept + 1].type, 'Z');
  // The file the resident program created is still open in its job file table.
  EXPECT_NE(memory.read8(linear(child_psp, 0x18 + 5)), 0xFF);
  ASSERT_FALSE(call(0x4D00, r));
  EXPECT_EQ(r.ax(), 0x0300);  // terminated and stayed resident, code 0
  ASSERT_FALSE(call(0x4D00, r));
  EXPECT_EQ(r.ax(), 0);  // DOS gives the code once
}

TEST_F(KernelTest, ExitStopsTheMachineWithTheLastReturnCode) {
  command("PROG", [&](Regs& c) {
    c.set_ax(0x4C05);
    testing::int21(memory, host, c);
  });
  command("EXIT");
  ASSERT_TRUE(host.stopped.has_value());
  EXPECT_EQ(*host.stopped, 5);
}

TEST_F(KernelTest, MemoryServicesReportErrorsAsDos) {
  Regs r;
  r.set_bx(0xFFFF);
  ASSERT_TRUE(call(0x4800, r));
  EXPECT_EQ(r.ax(), 8);
  const std::uint16_t largest = r.bx();
  EXPECT_EQ(largest, kernel->memory_blocks().back().paragraphs);
  r.set_bx(0x100);
  ASSERT_FALSE(call(0x4800, r));
  const std::uint16_t seg = r.ax();
  r.es = seg;
  r.set_bx(0xF000);
  ASSERT_TRUE(call(0x4A00, r));
  EXPECT_EQ(r.ax(), 8);
  EXPECT_EQ(r.bx(), largest);
  r.es = seg;
  ASSERT_FALSE(call(0x4900, r));
  r.es = static_cast<std::uint16_t>(seg + 3);
  ASSERT_TRUE(call(0x4900, r));
  EXPECT_EQ(r.ax(), 9);
  memory.write8(linear(static_cast<std::uint16_t>(kernel->memory_blocks()[1].segment - 1), 0), 0);
  r.set_bx(1);
  ASSERT_TRUE(call(0x4800, r));
  EXPECT_EQ(r.ax(), 7);
}

TEST_F(KernelTest, SimpleServices) {
  Regs r;
  call(0x3000, r);
  EXPECT_EQ(r.al(), 5);
  EXPECT_EQ(r.ah(), 0);
  call(0x3400, r);
  EXPECT_EQ(linear(r.es, r.bx()), kernel->indos_address());
  EXPECT_EQ(indos(), 0);
  call(0x2A00, r);
  EXPECT_EQ(r.cx(), 2026);
  EXPECT_EQ(r.dh(), 3);
  EXPECT_EQ(r.dl(), 14);
  EXPECT_EQ(r.al(), 6);  // 14 March 2026 is a Saturday
  call(0x2C00, r);
  EXPECT_EQ(r.ch(), 15);
  EXPECT_EQ(r.cl(), 9);
  r.ds = 0x1234;
  r.set_dx(0x5678);
  call(0x2560, r);
  call(0x3560, r);
  EXPECT_EQ(r.es, 0x1234);
  EXPECT_EQ(r.bx(), 0x5678);
  call(0x5100, r);
  const std::uint16_t psp = r.bx();
  r.set_bx(0x4321);
  call(0x5000, r);
  call(0x6200, r);
  EXPECT_EQ(r.bx(), 0x4321);
  r.set_bx(psp);
  call(0x5000, r);
  r.set_dl(1);
  call(0x3301, r);
  call(0x3300, r);
  EXPECT_EQ(r.dl(), 1);
  call(0x1900, r);
  EXPECT_EQ(r.al(), 2);
  r.set_bx(1);
  call(0x4400, r);
  EXPECT_EQ(r.dx() & 0x83, 0x83);  // a device, the console
  EXPECT_TRUE(call(0xFF00, r));
  EXPECT_EQ(r.ax(), 1);
}

TEST_F(KernelTest, VersionIsConfigurable) {
  DosConfig config;
  config.drives = {{'C', root}};
  config.version_major = 3;
  config.version_minor = 30;
  GuestMemory m2;
  FakeHost h2;
  Kernel k2(m2, h2, config);
  Regs cpu;
  k2.boot(cpu);
  Regs r;
  r.ss = kScratch;
  r.set_sp(0xFFF0);
  r.set_ax(0x3000);
  testing::int21(m2, h2, r);
  EXPECT_EQ(r.al(), 3);
  EXPECT_EQ(r.ah(), 30);
}

TEST(KernelBoot, MultiplexCallsGoOnToTheHandlerInstalledBeforeDos) {
  GuestMemory m;
  FakeHost h;
  m.set_vector(0x2F, 0x1234, 0x5678);  // a driver the machine installed first
  DosConfig config;
  config.drives = {{'C', fs::temp_directory_path()}};
  Kernel k(m, h, config);
  Regs cpu;
  k.boot(cpu);
  EXPECT_EQ(m.vector_segment(0x2F), rom::kCodeSegment);
  EXPECT_EQ(m.vector_offset(0x2F), rom::entry(rom::kInt2f));
  const std::uint32_t next = linear(kDosRomSegment, rom::kInt2fNext);
  EXPECT_EQ(m.read16(next + 2), 0x1234);
  EXPECT_EQ(m.read16(next), 0x5678);
}

TEST_F(KernelTest, FileServicesThroughInt21) {
  Regs r;
  r.ds = kScratch;
  put_string(0x100, "DATA\\NEW.TXT");
  r.set_dx(0x100);
  r.set_cx(0);
  ASSERT_FALSE(call(0x3C00, r));
  const std::uint16_t h = r.ax();
  put_string(0x200, "abc");
  r.set_bx(h);
  r.set_cx(3);
  r.set_dx(0x200);
  ASSERT_FALSE(call(0x4000, r));
  EXPECT_EQ(r.ax(), 3);
  r.set_bx(h);
  r.set_cx(0);
  r.set_dx(1);
  ASSERT_FALSE(call(0x4200, r));
  EXPECT_EQ(r.ax(), 1);
  EXPECT_EQ(r.dx(), 0);
  r.set_bx(h);
  r.set_cx(10);
  r.set_dx(0x300);
  ASSERT_FALSE(call(0x3F00, r));
  EXPECT_EQ(r.ax(), 2);
  EXPECT_EQ(memory.read_asciz(linear(kScratch, 0x300), 2), "bc");
  r.set_bx(h);
  ASSERT_FALSE(call(0x3E00, r));
  r.set_bx(h);
  ASSERT_TRUE(call(0x3E00, r));
  EXPECT_EQ(r.ax(), 6);
  // Read-only: set through 43h, then an open for writing is refused.
  r.set_dx(0x100);
  r.set_cx(1);
  ASSERT_FALSE(call(0x4301, r));
  r.set_dx(0x100);
  ASSERT_TRUE(call(0x3D01, r));
  EXPECT_EQ(r.ax(), 5);
  r.set_dx(0x100);
  ASSERT_FALSE(call(0x3D00, r));
  r.set_dx(0x100);
  ASSERT_FALSE(call(0x4300, r));
  EXPECT_EQ(r.cx() & 1, 1);
  put_string(0x100, "NOPE\\X.TXT");
  r.set_dx(0x100);
  ASSERT_TRUE(call(0x3D00, r));
  EXPECT_EQ(r.ax(), 3);
  put_string(0x100, "X:\\X.TXT");
  r.set_dx(0x100);
  ASSERT_TRUE(call(0x3D00, r));
  EXPECT_EQ(r.ax(), 15);
  fs::permissions(root / "data" / "NEW.TXT", fs::perms::owner_write, fs::perm_options::add);
}

// DOS paths hold at most 128 bytes with their NUL. A longer one is refused
// with "path not found", never cut: cut, this one would name TRUNCA.
TEST_F(KernelTest, PathsLongerThanDosAllowsFailWithPathNotFound) {
  fs::create_directories(root / "sub");
  std::ofstream(root / "TRUNCA") << "keep";
  std::string path = "C:\\";
  for (int i = 0; i < 17; ++i) path += "SUB\\..\\";
  const std::string too_long = path + "TRUNCATED.TXT";
  ASSERT_EQ((path + "TRUNCA").size(), 128u);
  for (std::uint16_t ax : {0x4100, 0x3D00, 0x3C00, 0x4300, 0x3900, 0x4E00}) {
    Regs r;
    r.ds = kScratch;
    put_string(0x100, too_long);
    r.set_dx(0x100);
    r.set_cx(0);
    ASSERT_TRUE(call(ax, r)) << std::hex << ax;
    EXPECT_EQ(r.ax(), 3) << std::hex << ax;
  }
  EXPECT_TRUE(fs::exists(root / "TRUNCA"));
  // The longest path that fits, 127 characters, still works.
  std::ofstream(root / "READM") << "x";
  Regs r;
  r.ds = kScratch;
  put_string(0x100, path + "READM");
  r.set_dx(0x100);
  EXPECT_FALSE(call(0x4300, r));
}

TEST_F(KernelTest, FindFirstAndNextFillTheDta) {
  Regs r;
  r.ds = kScratch;
  r.set_dx(0x400);
  call(0x1A00, r);
  put_string(0x100, "*.*");
  r.set_dx(0x100);
  r.set_cx(0x10);
  std::vector<std::string> names;
  for (bool more = !call(0x4E00, r); more; more = !call(0x4F00, r)) {
    names.push_back(memory.read_asciz(linear(kScratch, 0x400 + 0x1E), 13));
    if (names.back() == "README.TXT") {
      EXPECT_EQ(memory.read32(linear(kScratch, 0x400 + 0x1A)), 5u);
      EXPECT_EQ(memory.read8(linear(kScratch, 0x400 + 0x15)) & 0x10, 0);
    }
    if (names.back() == "DATA") EXPECT_EQ(memory.read8(linear(kScratch, 0x400 + 0x15)) & 0x10, 0x10);
  }
  EXPECT_EQ(r.ax(), 0x12);
  EXPECT_EQ(names, (std::vector<std::string>{"DATA", "PROG.COM", "QVND.000", "README.TXT"}));
  put_string(0x100, "*.XYZ");
  r.set_dx(0x100);
  r.set_cx(0);
  EXPECT_TRUE(call(0x4E00, r));
  EXPECT_EQ(r.ax(), 2);
}

// DOS finds a device name in every folder and with any extension before it
// looks at the disk: host entries of those names are never reached, even
// where the host has them, and a search for the name finds the device.
TEST_F(KernelTest, DeviceNamesMeanTheDeviceForEveryPathCall) {
  std::ofstream(root / "con") << "host file";
  std::ofstream(root / "data" / "aux.txt") << "host file";
  struct Case {
    std::uint16_t ax;
    const char* path;
    const char* to;       // the new name of a rename
    std::uint16_t error;  // 0: success
  } cases[] = {
      {0x4100, "C:\\CON", nullptr, 5}, {0x4100, "DATA\\AUX.TXT", nullptr, 5},  {0x3900, "NUL", nullptr, 5},
      {0x3900, "CON", nullptr, 5},     {0x3900, "DATA\\LPT1.DIR", nullptr, 5}, {0x3A00, "CON", nullptr, 3},
      {0x3B00, "NUL", nullptr, 3},     {0x5600, "CON", "MOVED.TXT", 5},        {0x5600, "README.TXT", "PRN", 5},
      {0x4301, "CON", nullptr, 5},     {0x4300, "CON.TXT", nullptr, 0},
  };
  for (const Case& c : cases) {
    Regs r;
    r.ds = r.es = kScratch;
    put_string(0x100, c.path);
    r.set_dx(0x100);
    if (c.to != nullptr) put_string(0x200, c.to);
    r.set_di(0x200);
    r.set_cx(0);
    const bool failed = call(c.ax, r);
    EXPECT_EQ(failed, c.error != 0) << std::hex << c.ax << " " << c.path;
    if (c.error != 0) {
      EXPECT_EQ(r.ax(), c.error) << std::hex << c.ax << " " << c.path;
    } else {
      EXPECT_EQ(r.cx(), 0x40) << "the device attribute: " << c.path;
    }
  }
  EXPECT_EQ(slurp(root / "con"), "host file");
  EXPECT_EQ(slurp(root / "data" / "aux.txt"), "host file");
  EXPECT_TRUE(fs::exists(root / "readme.txt"));
  EXPECT_FALSE(fs::exists(root / "MOVED.TXT"));
  for (const char* name : {"NUL", "nul", "CON", "LPT1.DIR"}) EXPECT_FALSE(fs::is_directory(root / name)) << name;
  EXPECT_FALSE(fs::exists(root / "data" / "LPT1.DIR"));

  Regs r;
  r.ds = kScratch;
  r.set_dx(0x400);
  call(0x1A00, r);
  put_string(0x100, "C:\\DATA\\NUL.EXT");
  r.set_dx(0x100);
  r.set_cx(0);
  ASSERT_FALSE(call(0x4E00, r));
  EXPECT_EQ(memory.read_asciz(linear(kScratch, 0x400 + 0x1E), 13), "NUL");
  EXPECT_EQ(memory.read8(linear(kScratch, 0x400 + 0x15)), 0x40);
  EXPECT_TRUE(call(0x4F00, r));
  EXPECT_EQ(r.ax(), 0x12);
}

TEST_F(KernelTest, ConsoleReadWaitsThenTakesKeys) {
  Regs r;
  r.ss = kScratch;
  r.set_sp(0xFFF0);
  r.set_ax(0x0800);
  EXPECT_TRUE(testing::int21(memory, host, r));  // no key: the stub loops
  EXPECT_EQ(indos(), 1);
  testing::type_key(memory, 0x4800);  // Up: extended, comes as 0 then its scan code
  EXPECT_FALSE(testing::int21(memory, host, r, true));
  EXPECT_EQ(r.al(), 0);
  EXPECT_EQ(indos(), 0);
  r.set_ax(0x0800);
  EXPECT_FALSE(testing::int21(memory, host, r));
  EXPECT_EQ(r.al(), 0x48);
  // Line input with a correction.
  testing::type_text(memory, "ab\bc\r");
  r.ds = kScratch;
  r.set_dx(0x100);
  memory.write8(linear(kScratch, 0x100), 10);
  r.set_ax(0x0A00);
  EXPECT_FALSE(testing::int21(memory, host, r));
  EXPECT_EQ(memory.read8(linear(kScratch, 0x101)), 2);
  EXPECT_EQ(memory.read_asciz(linear(kScratch, 0x102), 3), "ac\r");
}

TEST_F(KernelTest, ConsoleStatusLooksWithoutTakingAndFlushDropsWaitingKeys) {
  Regs r;
  r.ss = kScratch;
  r.set_sp(0xFFF0);
  r.set_ax(0x0B00);
  ASSERT_FALSE(testing::int21(memory, host, r));
  EXPECT_EQ(r.al(), 0x00);
  testing::type_key(memory, 0x1E61);  // a
  r.set_ax(0x0B00);
  ASSERT_FALSE(testing::int21(memory, host, r));
  EXPECT_EQ(r.al(), 0xFF);
  EXPECT_TRUE(testing::peek_key(memory)) << "the status call leaves the key in the BIOS buffer";
  r.set_ax(0x0600);
  r.set_dl(0xFF);
  ASSERT_FALSE(testing::int21(memory, host, r));
  EXPECT_EQ(r.al(), 'a');
  EXPECT_FALSE(r.flag(Regs::kZero));
  r.set_ax(0x0600);
  r.set_dl(0xFF);
  ASSERT_FALSE(testing::int21(memory, host, r));
  EXPECT_TRUE(r.flag(Regs::kZero)) << "no key: zero flag set";
  testing::type_text(memory, "xy");
  r.set_ax(0x0C08);
  EXPECT_TRUE(testing::int21(memory, host, r)) << "the typed-ahead keys are gone: it waits";
  testing::type_key(memory, 0x2C7A);  // z
  EXPECT_FALSE(testing::int21(memory, host, r, true));
  EXPECT_EQ(r.al(), 'z');
  EXPECT_EQ(indos(), 0);
}

// A small EXE: MZ header of two paragraphs, a load module whose word at 0
// is a relocated segment, SS:SP and CS:IP relative to the load segment.
std::vector<std::uint8_t> exe_file() {
  std::vector<std::uint8_t> f(32 + 32, 0);
  auto put = [&](std::size_t at, std::uint16_t w) {
    f[at] = static_cast<std::uint8_t>(w);
    f[at + 1] = static_cast<std::uint8_t>(w >> 8);
  };
  f[0] = 'M', f[1] = 'Z';
  put(0x02, 64), put(0x04, 1), put(0x06, 1), put(0x08, 2);
  put(0x0A, 0x10), put(0x0C, 0x40), put(0x0E, 1), put(0x10, 0x80), put(0x14, 0x10), put(0x16, 0);
  put(0x18, 0x1C), put(0x1C, 0), put(0x1E, 0);
  put(32, 0x0001);
  return f;
}

TEST_F(KernelTest, ExecLoadsAndRelocatesAnExe) {
  write_file(root / "tool.exe", exe_file());
  std::uint16_t load = 0;
  command("TOOL", [&](Regs& c) {
    load = static_cast<std::uint16_t>(c.ds + 0x10);
    EXPECT_EQ(c.cs, load);
    EXPECT_EQ(c.ip, 0x10);
    EXPECT_EQ(c.ss, load + 1);
    EXPECT_EQ(c.sp(), 0x80);
    EXPECT_EQ(memory.read16(linear(load, 0)), load + 1);
    // The block is what the header asks at most: PSP, image and 40h paragraphs.
    EXPECT_EQ(memory.read16(linear(c.ds, 2)), c.ds + 0x10 + 2 + 0x40);
    c.set_ax(0x4C00);
    testing::int21(memory, host, c);
  });
  EXPECT_NE(load, 0);
}

TEST_F(KernelTest, ExecErrorsComeBackToTheCaller) {
  std::vector<std::uint8_t> broken = exe_file();
  broken.resize(40);
  write_file(root / "broken.exe", broken);
  Regs r;
  r.ds = kScratch;
  r.es = kScratch;
  put_string(0x100, "BROKEN.EXE");
  memory.fill(linear(kScratch, 0x200), 14, 0);
  r.set_dx(0x100);
  r.set_bx(0x200);
  ASSERT_TRUE(call(0x4B00, r));
  EXPECT_EQ(r.ax(), 0x0B);
  put_string(0x100, "MISSING.COM");
  r.set_dx(0x100);
  r.set_bx(0x200);
  ASSERT_TRUE(call(0x4B00, r));
  EXPECT_EQ(r.ax(), 2);
  // Nothing was left allocated.
  EXPECT_EQ(kernel->memory_blocks().size(), 3u);
}

class OldDosKernelTest : public KernelTest {
 protected:
  OldDosKernelTest() : KernelTest(2, 11) {}
};

TEST_F(OldDosKernelTest, EnvironmentHasNoProgramPathBeforeDos3) {
  command("PROG", [&](Regs& c) {
    const std::uint32_t env = linear(memory.read16(linear(c.ds, 0x2C)), 0);
    std::uint32_t at = env;
    while (memory.read8(at) != 0) at += static_cast<std::uint32_t>(memory.read_asciz(at).size()) + 1;
    EXPECT_EQ(memory.read16(at + 1), 0);
    c.set_ax(0x4C00);
    testing::int21(memory, host, c);
  });
}

// DOS 2 and later write the console output functions through handle 1.
TEST_F(KernelTest, ConsoleOutputFunctionsFollowTheRedirectionOfStandardOutput) {
  command("PROG > OUT.TXT", [&](Regs& c) {
    c.ds = kScratch;
    c.set_dl('A');
    c.set_ax(0x0200);
    testing::int21(memory, host, c);
    memory.write_asciz(linear(kScratch, 0x100), "BC$not this");
    c.set_dx(0x100);
    c.set_ax(0x0900);
    testing::int21(memory, host, c);
    c.set_dl('D');
    c.set_ax(0x0600);
    testing::int21(memory, host, c);
    memory.write_asciz(linear(kScratch, 0x100), "E");
    c.set_dx(0x100);
    c.set_cx(1);
    c.set_bx(1);
    c.set_ax(0x4000);
    testing::int21(memory, host, c);
    c.set_ax(0x4C00);
    testing::int21(memory, host, c);
  });
  EXPECT_EQ(slurp(root / "OUT.TXT"), "ABCDE");
  EXPECT_EQ(host.screen.find("ABC"), std::string::npos) << host.screen;
  // Not redirected, the same calls write to the screen.
  command("PROG", [&](Regs& c) {
    c.set_dl('Q');
    c.set_ax(0x0200);
    testing::int21(memory, host, c);
    c.set_ax(0x4C00);
    testing::int21(memory, host, c);
  });
  EXPECT_NE(host.screen.find('Q'), std::string::npos) << host.screen;
}

}  // namespace
}  // namespace qvn::vpc::dos

namespace qvn::vpc::dos {
namespace {

TEST_F(KernelTest, OutputRedirectionSendsHandleOneToAFile) {
  command("PROG > OUT.TXT", [&](Regs& c) {
    memory.write_asciz(linear(kScratch, 0x100), "hi");
    c.ds = kScratch;
    c.set_dx(0x100);
    c.set_cx(2);
    c.set_bx(1);
    c.set_ax(0x4000);
    testing::int21(memory, host, c);
    c.set_ax(0x4C03);
    testing::int21(memory, host, c);
  });
  EXPECT_EQ(kernel->last_return_code(), 3);
  EXPECT_EQ(host.screen.find("hi"), std::string::npos);
  command("ECHO more >> OUT.TXT");
  std::ifstream in(root / "OUT.TXT", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "himore\r\n");
  // Afterwards the shell writes to the screen again.
  command("VER");
  EXPECT_NE(host.screen.find("DOS Version"), std::string::npos);
  command("VER > NODIR\\X.TXT");
  EXPECT_NE(host.screen.find("File creation error"), std::string::npos);
  // A long target name is used whole, not cut.
  command("VER > C:\\DATA\\..\\DATA\\..\\DATA\\..\\DATA\\..\\DATA\\..\\DATA\\VER.TXT");
  EXPECT_TRUE(fs::exists(root / "data" / "VER.TXT"));
}

}  // namespace
}  // namespace qvn::vpc::dos

namespace qvn::vpc::dos {
namespace {

// A hostile program may call any function with any registers and any bytes
// in memory: DOS answers each with a result or an error, and never with a
// host exception, which would end the whole machine.
TEST_F(KernelTest, AnyFunctionWithAnyRegistersAnswersWithoutEndingTheMachine) {
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint16_t>(seed >> 8);
  };
  for (std::uint32_t a = 0; a < 0x10000; a += 2)
    memory.write16(linear(kScratch, static_cast<std::uint16_t>(a)), next());
  for (int i = 0; i < 4000; ++i) {
    Regs r;
    r.set_ax(static_cast<std::uint16_t>((next() % 0x70) << 8 | (next() & 0xFF)));
    r.set_bx(next());
    r.set_cx(next());
    r.set_dx(next());
    r.set_si(next());
    r.set_di(next());
    r.ds = next() % 2 ? kScratch : next();
    r.es = next() % 2 ? kScratch : next();
    r.ss = kScratch;
    r.set_sp(0xFFF0);
    r.cs = 0x5000;
    const std::uint16_t ax = r.ax();
    EXPECT_NO_THROW(testing::int21(memory, host, r)) << std::hex << ax;
  }
}

}  // namespace
}  // namespace qvn::vpc::dos
