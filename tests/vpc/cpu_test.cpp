#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "vpc/testing/guest_programs.h"
#include "vpc/core/trap.h"

extern "C" const unsigned char qvn_bios_rom[], qvn_bios_rom_end[];
extern "C" const unsigned char qvn_dos_rom[], qvn_dos_rom_end[];

namespace qvn::vpc::test {
namespace {

using namespace vpc::testing;

// Every trap a ROM blob executes is one the table gives its owner.
TEST(Rom, StubsTrapOnlyThroughTheNumbersTheirOwnerHolds) {
  struct Blob {
    const char* name;
    const unsigned char* begin;
    const unsigned char* end;
    Owner owner;
  };
  for (const Blob& b : {Blob{"BIOS", qvn_bios_rom, qvn_bios_rom_end, Owner::kBios},
                        Blob{"DOS", qvn_dos_rom, qvn_dos_rom_end, Owner::kDos}}) {
    int traps = 0;
    for (const unsigned char* p = b.begin; p + 1 < b.end; ++p) {
      if (p[0] != 0xCD || p[1] < kFirstTrap) continue;
      ++traps;
      const auto row = std::find_if(std::begin(kTrapTable), std::end(kTrapTable),
                                    [&](const TrapAssignment& t) { return t.number == p[1]; });
      ASSERT_NE(row, std::end(kTrapTable)) << b.name << " uses trap " << int{p[1]} << ", which nobody holds";
      EXPECT_EQ(row->owner, b.owner) << b.name << " uses trap " << int{p[1]} << " of another owner";
    }
    EXPECT_GT(traps, 4) << b.name;
  }
}

constexpr std::uint32_t kStub61 = linear(kBiosRomSegment, 0xF000);
constexpr std::uint32_t kStub62 = linear(kBiosRomSegment, 0xF010);

TEST(Cpu, InterruptsVectorThroughTheTableAndRomTrapsReachTheHost) {
  Machine m(traps_config());
  GuestMemory& mem = m.memory();
  // Two ROM stubs of the test's own on free trap numbers: INT FEh; IRET and INT FFh; IRET.
  const std::array<std::uint8_t, 3> e6{0xCD, 0xFE, 0xCF}, e7{0xCD, 0xFF, 0xCF};
  mem.write(kStub61, e6);
  mem.write(kStub62, e7);
  mem.set_vector(0x61, kBiosRomSegment, 0xF000);
  mem.set_vector(0x62, kBiosRomSegment, 0xF010);
  int e6_calls = 0, e7_calls = 0;
  m.set_trap(0xFE, [&](Regs& r) {
    ++e6_calls;
    r.set_ax(static_cast<std::uint16_t>(r.ax() + 1));
  });
  // Leaves for `landing` on another stack, as the DOS kernel does when it starts a program.
  m.set_trap(0xFF, [&](Regs& r) {
    ++e7_calls;
    r.cs = kSegment;
    r.ip = 0x0100;
    r.ss = 0x2000;
    r.set_sp(0x0200);
  });

  m.run_for(1);

  EXPECT_EQ(mem.read16(at(0x0700)), 0x1235) << "the trap's registers come back to the program";
  EXPECT_EQ(e6_calls, 1);
  EXPECT_EQ(mem.read16(at(0x0702)), 1) << "INT 60h reached the program's handler";
  EXPECT_EQ(mem.read16(at(0x0704)), 1) << "the INT 10h hook ran once and was then removed";
  EXPECT_EQ(m.screen_char(0, 0), 'A') << "the hook chained to the BIOS";
  EXPECT_EQ(m.screen_char(1, 0), 'B');
  EXPECT_EQ(mem.read16(at(0x070A)), 1) << "INT FFh from RAM goes through the vector table";
  EXPECT_EQ(e7_calls, 1) << "only the INT FFh in ROM traps";
  EXPECT_EQ(mem.read16(at(0x0706)), 0x2000) << "the trap set SS";
  EXPECT_EQ(mem.read16(at(0x0708)), 0x0200) << "the trap set SP";
  EXPECT_EQ(mem.read16(at(0x070C)), 0x0020) << "INT 11h: 80 x 25 colour, no drives";
  EXPECT_EQ(mem.read16(at(0x070E)), 640) << "INT 12h";
  EXPECT_TRUE(m.fault().empty()) << m.fault();
}

TEST(Cpu, CodeTheHostRewritesIsRunAnew) {
  // mov word [0700h], 1111h; jmp $
  MachineConfig c;
  c.boot_image = BootImage{{0xC7, 0x06, 0x00, 0x07, 0x11, 0x11, 0xEB, 0xFE}, kSegment, 0};
  Machine m(c);
  m.run_for(0.01);
  ASSERT_EQ(m.memory().read16(at(0x0700)), 0x1111);

  // A program loaded over the one that ran there, as EXEC does.
  const std::array<std::uint8_t, 8> second{0xC7, 0x06, 0x00, 0x07, 0x22, 0x22, 0xEB, 0xFE};
  m.memory().write(at(0), second);
  Regs r = m.regs();
  r.ip = 0;
  m.set_regs(r);
  m.run_for(0.01);
  EXPECT_EQ(m.memory().read16(at(0x0700)), 0x2222);
}

TEST(Cpu, RunsStoppedRightAfterAnIretGoOnWhereTheyStopped) {
  // 1000:0000  push 0202h; push 2345h; push 0010h; iret
  // 2345:0010  mov word [0700h], 1234h; jmp $     (DS = 1000h)
  MachineConfig c;
  c.boot_image = BootImage{{0x68, 0x02, 0x02, 0x68, 0x45, 0x23, 0x68, 0x10, 0x00, 0xCF}, kSegment, 0};
  Machine m(c);
  const std::array<std::uint8_t, 8> target{0xC7, 0x06, 0x00, 0x07, 0x34, 0x12, 0xEB, 0xFE};
  m.memory().write(linear(0x2345, 0x0010), target);
  // One instruction per run: every run ends just after the one before.
  for (int i = 0; i < 8; ++i) m.run_for(1.0 / Machine::kInstructionsPerSecond);
  const Regs r = m.regs();
  EXPECT_EQ(r.cs, 0x2345);
  EXPECT_EQ(r.ip, 0x0016);
  EXPECT_EQ(m.memory().read16(at(0x0700)), 0x1234);
  EXPECT_FALSE(m.stopped()) << m.fault();
}

TEST(Cpu, AFaultInGuestCodeStopsTheMachineAndADeadHaltHangsItAsAPcWould) {
  MachineConfig invalid;
  invalid.boot_image = BootImage{{0x0F, 0xFF}, kSegment, 0};
  Machine m(invalid);
  EXPECT_FALSE(m.run_for(1));
  EXPECT_TRUE(m.stopped());
  EXPECT_EQ(m.exit_code(), -1);
  EXPECT_NE(m.fault().find("CPU fault"), std::string::npos) << m.fault();

  MachineConfig dead;
  dead.boot_image = BootImage{{0xFA, 0xF4}, kSegment, 0};  // CLI; HLT
  Machine d(dead);
  EXPECT_FALSE(d.run_for(1));
  EXPECT_FALSE(d.stopped()) << d.fault();
  EXPECT_TRUE(d.fault().empty());
  EXPECT_NEAR(d.virtual_seconds(), 1.0, 0.001) << "time goes on while the CPU waits for ever";
}

// 1: movb $0x90, 2f; 2: nop; jmp 1b -- code that rewrites its next
// instruction for ever, as old DOS programs do now and then. Unicorn 2.0.1
// translates the block anew at every write; left alone its buffer of
// translated code fills and it crashes the host.
const std::vector<std::uint8_t> kRewritesItself = {0xC6, 0x06, 0x05, 0x00, 0x90, 0x90, 0xEB, 0xF8};

TEST(Cpu, CodeThatRewritesItselfRunsOnInAFreshEngineAndTheHostTimeLimitHolds) {
  MachineConfig c;
  c.boot_image = BootImage{kRewritesItself, kSegment, 0};
  Machine m(c);
  // Far more translations than one engine takes.
  m.run_for(700'000.0 / Machine::kInstructionsPerSecond);
  EXPECT_FALSE(m.stopped()) << m.fault();
  EXPECT_GE(m.instructions_executed(), 700'000u);
  EXPECT_GT(m.cpu_engines(), 1);
  const Regs r = m.regs();
  EXPECT_EQ(r.cs, kSegment) << "the registers went over into the new engine";
  EXPECT_LT(r.ip, 8);

  // Such code runs slowly: a run of an hour of virtual time ends with the host's limit.
  m.set_host_time_limit(0.2);
  EXPECT_FALSE(m.run_for(3600));
  EXPECT_TRUE(m.host_time_up());
  EXPECT_LT(m.virtual_seconds(), 3600);
  EXPECT_FALSE(m.stopped());
}

// Zeros run as code (ADD [BX+SI],AL) over the first 64 KiB, writing into the
// page they run from, as after a move over low memory: Unicorn translates
// the rest of the page anew at every write. The CPU moves to a fresh engine
// long before Unicorn's buffer fills (which ended the host with SIGSEGV).
TEST(Cpu, ZerosRunAsCodeThatWritesItsOwnPageGetFreshEnginesInsteadOfFillingUnicornsBuffer) {
  // xor ax,ax; mov ds,ax; mov es,ax; xor di,di; mov cx,8000h; cld; rep stosw; mov bx,1234h; jmp 0000:0000
  MachineConfig c;
  c.boot_image = BootImage{{0x31, 0xC0, 0x8E, 0xD8, 0x8E, 0xC0, 0x31, 0xFF, 0xB9, 0x00, 0x80, 0xFC, 0xF3, 0xAB, 0xBB,
                            0x34, 0x12, 0xEA, 0x00, 0x00, 0x00, 0x00},
                           kSegment,
                           0};
  Machine m(c);
  m.run_for(150'000.0 / Machine::kInstructionsPerSecond);
  EXPECT_FALSE(m.stopped()) << m.fault();
  EXPECT_EQ(m.instructions_executed(), 150'000u);
  EXPECT_GT(m.cpu_engines(), 1);
  EXPECT_EQ(m.regs().cs, 0);
}

// REP MOVS and REP STOS, which the CPU runs on the host in bulk where it can,
// leave the memory, the registers and the count as iteration by iteration:
// the same program run in slices of 37 instructions (so that every bulk is
// cut short by the budget) and in one go, against a host model of it.
TEST(Cpu, RepeatedStringInstructionsEndAsIterationByIteration) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> code;  // run with DS = ES = 2000h, SI = 0100h, DI = 0300h
    std::uint16_t count;
    bool down;
  };
  const Case cases[] = {
      {"rep movsb", {0xF3, 0xA4}, 500, false},
      {"rep movsw, downwards", {0xF3, 0xA5}, 300, true},
      {"rep movsd", {0x66, 0xF3, 0xA5}, 200, false},
      {"rep movsb over its own source (a pattern fill)", {0xF3, 0xA4}, 700, false},
      {"rep stosw", {0xF3, 0xAB}, 1000, false},
      {"rep stosd, downwards", {0x66, 0xF3, 0xAB}, 40, true},
      {"es: rep movsb", {0x26, 0xF3, 0xA4}, 64, false},
  };
  for (const Case& k : cases) {
    // cli; mov ax,2000h; mov ds,ax; mov es,ax; mov si,0100h; mov di,DI; mov cx,N; mov eax,A5A55A5Ah; cld/std;
    // <code>; hlt
    const std::uint16_t di = std::string(k.what).find("own source") != std::string::npos ? 0x0101 : 0x0300;
    std::vector<std::uint8_t> code = {0xFA, 0xB8, 0x00, 0x20, 0x8E, 0xD8, 0x8E, 0xC0, 0xBE, 0x00, 0x01,
                                      0xBF, static_cast<std::uint8_t>(di), static_cast<std::uint8_t>(di >> 8),
                                      0xB9, static_cast<std::uint8_t>(k.count), static_cast<std::uint8_t>(k.count >> 8),
                                      0x66, 0xB8, 0x5A, 0x5A, 0xA5, 0xA5, k.down ? std::uint8_t{0xFD} : std::uint8_t{0xFC}};
    code.insert(code.end(), k.code.begin(), k.code.end());
    code.push_back(0xF4);
    auto run = [&](double slice_instructions) {
      MachineConfig c;
      c.boot_image = BootImage{code, kSegment, 0};
      auto m = std::make_unique<Machine>(c);
      for (std::uint32_t i = 0; i < 0x2000; ++i) m->memory().write8(0x20000 + i, static_cast<std::uint8_t>(i * 7 + 1));
      for (int i = 0; i < 2000 && m->regs().ip != code.size(); ++i)
        m->run_for(slice_instructions / Machine::kInstructionsPerSecond);
      return m;
    };
    const auto sliced = run(37);
    const auto whole = run(1e6);
    SCOPED_TRACE(k.what);
    ASSERT_EQ(whole->regs().ip, code.size());
    EXPECT_EQ(whole->regs().ecx & 0xFFFF, 0u);
    // The host model: one element at a time.
    // The segment at 2000h, whose offsets wrap as the CPU's do.
    std::vector<std::uint8_t> model(0x10000);
    for (std::uint32_t i = 0; i < 0x2000; ++i) model[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const bool stos = (k.code.back() & 0xFE) == 0xAA;
    const std::uint32_t size = (k.code.back() & 1) == 0 ? 1 : k.code[0] == 0x66 ? 4 : 2;
    std::uint16_t s = 0x0100, d = di;
    for (std::uint32_t n = 0; n < k.count; ++n) {
      for (std::uint32_t b = 0; b < size; ++b)
        model[static_cast<std::uint16_t>(d + b)] =
            stos ? static_cast<std::uint8_t>(0xA5A55A5Au >> (8 * b)) : model[static_cast<std::uint16_t>(s + b)];
      s = static_cast<std::uint16_t>(k.down ? s - size : s + size);
      d = static_cast<std::uint16_t>(k.down ? d - size : d + size);
    }
    EXPECT_EQ(whole->regs().edi & 0xFFFF, d);
    if (!stos) EXPECT_EQ(whole->regs().esi & 0xFFFF, s);
    for (std::uint32_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(whole->memory().read8(0x20000 + i), model[i]) << "at " << i;
      ASSERT_EQ(sliced->memory().read8(0x20000 + i), model[i]) << "sliced, at " << i;
    }
    // Ten instructions around it; the string instruction counts one a step,
    // as Unicorn takes it: each iteration, and the last look at CX.
    EXPECT_EQ(whole->instructions_executed(), 10u + k.count + 1);
    EXPECT_EQ(sliced->instructions_executed(), whole->instructions_executed());
    EXPECT_EQ(sliced->regs().edi, whole->regs().edi);
  }
}

// What a measurement of the guest's work counts from and to.
TEST(Machine, CountsTheInstructionsAtTheLastWriteToTheScreen) {
  // mov ax,0B800h; mov es,ax; mov byte es:[0],'X'; mov ah,0Eh; mov al,'Y'; int 10h; jmp $
  MachineConfig c;
  c.boot_image = BootImage{{0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x26, 0xC6, 0x06, 0x00, 0x00, 0x58, 0xB4, 0x0E, 0xB0, 0x59,
                            0xCD, 0x10, 0xEB, 0xFE},
                           kSegment,
                           0};
  Machine m(c);
  m.watch_video_writes(true);
  m.run_for(3.0 / Machine::kInstructionsPerSecond);
  EXPECT_EQ(m.screen_char(0, 0), 'X');
  EXPECT_EQ(m.instructions_at_video_write(), 3u) << "the third instruction wrote the cell";
  m.run_for(0.001);
  EXPECT_EQ(m.screen_char(0, 0), 'Y') << "the BIOS's teletype wrote over it";
  EXPECT_GT(m.instructions_at_video_write(), 6u) << "a write of the video BIOS counts too";
  EXPECT_LT(m.instructions_at_video_write(), 20u);
}

TEST(Machine, RunsTheSameInputTheSameWayTwice) {
  struct Outcome {
    std::uint64_t instructions;
    double seconds;
    std::string screen;
    std::uint32_t ticks;
  };
  auto run = [] {
    Machine m(keys_config());
    m.memory().write16(at(kKeyFlags), kEcho);
    m.run_for(0.3);
    for (const std::uint8_t make : {0x23, 0x17, 0x1C}) {  // h, i, Enter
      m.key_press(make);
      m.key_release(make);
      m.run_for(0.2);
    }
    m.run_for(1.5);
    std::string screen;
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col) screen.push_back(static_cast<char>(m.screen_char(col, row)));
    return Outcome{m.instructions_executed(), m.virtual_seconds(), screen, m.memory().read32(0x46C)};
  };
  const Outcome a = run();
  const Outcome b = run();
  EXPECT_EQ(a.instructions, b.instructions);
  EXPECT_EQ(a.seconds, b.seconds);
  EXPECT_EQ(a.screen, b.screen);
  EXPECT_EQ(a.ticks, b.ticks);
  EXPECT_EQ(a.screen.substr(0, 2), "hi");
  EXPECT_NEAR(a.seconds, 2.4, 0.01);
}

}  // namespace
}  // namespace qvn::vpc::test
