#include <gtest/gtest.h>

#include <string>

#include "vpc/devices/keyboard_controller.h"
#include "vpc/testing/guest_programs.h"

namespace qvn::vpc::test {
namespace {

using namespace vpc::testing;

struct KeyEvent {
  std::uint8_t make;
  bool extended = false;
  enum Kind { kTap, kDown, kUp } kind = kTap;
};
KeyEvent tap(std::uint8_t make, bool extended = false) { return {make, extended, KeyEvent::kTap}; }
KeyEvent down(std::uint8_t make, bool extended = false) { return {make, extended, KeyEvent::kDown}; }
KeyEvent up(std::uint8_t make, bool extended = false) { return {make, extended, KeyEvent::kUp}; }

constexpr std::uint8_t kLShift = 0x2A, kCtrl = 0x1D, kAlt = 0x38, kCaps = 0x3A, kNum = 0x45, kScroll = 0x46;

void send(Machine& m, const std::vector<KeyEvent>& events) {
  for (const KeyEvent& e : events) {
    if (e.kind != KeyEvent::kUp) m.key_press(e.make, e.extended);
    if (e.kind != KeyEvent::kDown) m.key_release(e.make, e.extended);
    m.run_for(0.05);
  }
}

struct TranslationCase {
  const char* name;
  std::vector<KeyEvent> events;
  std::vector<std::uint16_t> keys;
  std::uint8_t function = 0x00;
};

TEST(KeyboardBios, TranslatesMakeCodesWithShiftStates) {
  const TranslationCase cases[] = {
      {"letter", {tap(0x1E)}, {0x1E61}},
      {"Shift letter", {down(kLShift), tap(0x1E), up(kLShift)}, {0x1E41}},
      {"Caps Lock",
       {tap(kCaps), tap(0x1E), down(kLShift), tap(0x1E), up(kLShift), tap(0x02)},
       {0x1E41, 0x1E61, 0x0231}},
      {"Ctrl letter", {down(kCtrl), tap(0x2E), up(kCtrl)}, {0x2E03}},
      {"Alt letter", {down(kAlt), tap(0x1E), up(kAlt)}, {0x1E00}},
      {"Alt period read with 10h", {down(kAlt), tap(0x34), up(kAlt)}, {0x3400}, 0x10},
      {"Shift period", {down(kLShift), tap(0x34), up(kLShift)}, {0x343E}},
      {"function keys",
       {tap(0x3B), tap(0x44), down(kLShift), tap(0x3B), up(kLShift), down(kAlt), tap(0x44), up(kAlt), tap(0x57)},
       {0x3B00, 0x4400, 0x5400, 0x7100, 0x8500},
       0x10},
      {"keys of the enhanced keyboard alone are passed over by 00h",
       {tap(0x57), down(kAlt), tap(0x34), tap(0x1C), up(kAlt), down(kCtrl), tap(0x48, true), tap(0x49, true), up(kCtrl),
        tap(0x4C), tap(0x1C, true), tap(0x35, true), tap(0x1E)},
       {0x8400, 0x1C0D, 0x352F, 0x1E61}},
      {"grey cursor keys read with 00h",
       {tap(0x47, true), tap(0x48, true), tap(0x49, true), tap(0x4B, true), tap(0x4D, true), tap(0x4F, true),
        tap(0x50, true), tap(0x51, true), tap(0x53, true)},
       {0x4700, 0x4800, 0x4900, 0x4B00, 0x4D00, 0x4F00, 0x5000, 0x5100, 0x5300}},
      {"grey key read with 10h", {tap(0x48, true)}, {0x48E0}, 0x10},
      {"keypad with and without Num Lock",
       {tap(0x4B), tap(kNum), tap(0x4B), down(kLShift), tap(0x4B), up(kLShift)},
       {0x4B00, 0x4B34, 0x4B00}},
      {"Alt and a keypad number", {down(kAlt), tap(0x4D), tap(0x4C), up(kAlt)}, {0x0041}},
      {"editing keys",
       {tap(0x1C), tap(0x01), tap(0x0E), tap(0x0F), down(kCtrl), tap(0x1C), up(kCtrl)},
       {0x1C0D, 0x011B, 0x0E08, 0x0F09, 0x1C0A}},
      {"right Ctrl and Alt",
       {down(kCtrl, true), tap(0x2E), up(kCtrl, true), down(kAlt, true), tap(0x1E), up(kAlt, true)},
       {0x2E03, 0x1E00}},
      {"Ctrl-Alt-Del gives nothing, and the modifiers come up",
       {down(kCtrl), down(kAlt), tap(0x53), up(kAlt), up(kCtrl), tap(0x1E)},
       {0x1E61}},
  };
  for (const TranslationCase& c : cases) {
    Machine m(keys_config());
    m.memory().write8(at(kReadFunction), c.function);
    m.run_for(0.05);
    send(m, c.events);
    EXPECT_EQ(keys_read(m), c.keys) << c.name;
    EXPECT_TRUE(m.keyboard_idle()) << c.name;
  }
}

TEST(KeyboardBios, ShiftFlagsFollowTheKeysInTheDataArea) {
  Machine m(keys_config());
  m.run_for(0.05);
  send(m, {down(kLShift), down(kCtrl, true)});
  EXPECT_EQ(m.memory().read8(0x417), 0x06);
  send(m, {up(kLShift), up(kCtrl, true), tap(kCaps), tap(kNum), tap(kScroll)});
  EXPECT_EQ(m.memory().read8(0x417), 0x70);
  send(m, {down(kAlt)});
  EXPECT_EQ(m.memory().read8(0x417), 0x78);
  EXPECT_EQ(m.memory().read8(0x418), 0x02) << "left Alt held";
}

TEST(KeyboardBios, CtrlBreakEmptiesTheBufferStoresZeroAndRunsInt1Bh) {
  Machine m(keys_config());
  m.memory().write16(at(kKeyFlags), kDoNotRead);
  m.run_for(0.05);
  send(m, {tap(0x1E), tap(0x30), down(kCtrl), tap(kScroll), up(kCtrl)});
  EXPECT_EQ(m.memory().read16(at(kBreakCount)), 1);
  EXPECT_EQ(m.memory().read8(0x471) & 0x80, 0x80);
  m.memory().write16(at(kKeyFlags), 0);
  m.run_for(0.2);
  EXPECT_EQ(keys_read(m), std::vector<std::uint16_t>{0x0000});
}

TEST(KeyboardBios, FullBufferKeepsFifteenKeysInOrder) {
  Machine m(keys_config());
  m.memory().write16(at(kKeyFlags), kDoNotRead);
  m.run_for(0.05);
  const std::string row = "qwertyuiopasdfghjkl";
  std::vector<std::uint16_t> expected;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const std::uint8_t make = static_cast<std::uint8_t>(i < 10 ? 0x10 + i : 0x1E + (i - 10));
    send(m, {tap(make)});
    if (expected.size() < 15) expected.push_back(static_cast<std::uint16_t>(make << 8 | row[i]));
  }
  EXPECT_FALSE(m.keyboard_idle());
  m.memory().write16(at(kKeyFlags), 0);
  m.run_for(0.2);
  EXPECT_EQ(keys_read(m), expected);
  EXPECT_TRUE(m.keyboard_idle());
}

TEST(KeyboardBios, WaitingForAKeyCountsKeyWaitsAndLetsTimePass) {
  Machine m(keys_config());
  m.run_for(1);
  const std::uint64_t waits = m.key_waits();
  EXPECT_GT(waits, 0u);
  EXPECT_GE(m.memory().read32(0x46C), 18u) << "the timer ran while INT 16h waited";
  send(m, {tap(0x1E)});
  EXPECT_EQ(keys_read(m).size(), 1u);
  EXPECT_GT(m.key_waits(), waits) << "the program asked again after taking the key";
}

TEST(KeyboardBios, AHookInFrontOfTheBiosCanTakeAKeyAway) {
  Machine m(program_config(kHotkeyImage));
  m.run_for(0.05);
  send(m, {tap(0x1E), down(kAlt), tap(0x34), up(kAlt), tap(0x34), down(kAlt), down(kLShift), tap(0x34), up(kLShift),
           up(kAlt), tap(0x30)});
  EXPECT_EQ(m.memory().read16(at(0x0700)), 1) << "Alt with the period key was taken";
  EXPECT_EQ(keys_read(m), (std::vector<std::uint16_t>{0x1E61, 0x342E, 0x3400, 0x3062}))
      << "the BIOS saw every other key, and the keyboard went on after the taken one";
}

TEST(KeyboardBios, TheKeyboardInterceptCanTakeOrChangeACodeBeforeTheBiosTranslatesIt) {
  Machine m(program_config(kInterceptImage));
  m.run_for(0.05);
  send(m, {tap(0x1E), tap(0x30), tap(0x2E), tap(0x1F)});
  EXPECT_EQ(keys_read(m), (std::vector<std::uint16_t>{0x2E63, 0x2E63, 0x1F73}));
  EXPECT_TRUE(m.keyboard_idle());
}

TEST(KeyboardBios, AHookThatReadsPort60hBeforeTheBiosSeesTheSameCodeAsTheBios) {
  // The keys arrive back to back, as typed ahead; the hook dawdles between its
  // read of port 60h and the BIOS's, long enough for timer ticks to fall in
  // between now and then, and both must see each code once, in order.
  Machine m(program_config(kSlowHookImage));
  m.run_for(0.01);
  const std::string row = "qwertyuiop";
  std::vector<std::uint8_t> codes;
  std::vector<std::uint16_t> keys;
  for (int round = 0; round < 40; ++round)
    for (std::size_t i = 0; i < row.size(); ++i) {
      const auto make = static_cast<std::uint8_t>(0x10 + i);
      m.key_press(make);
      m.key_release(make);
      codes.push_back(make);
      codes.push_back(static_cast<std::uint8_t>(make | 0x80));
      keys.push_back(static_cast<std::uint16_t>(make << 8 | row[i]));
    }
  m.run_for(20, [&m] { return m.keyboard_idle(); });
  m.run_for(0.05);
  ASSERT_GT(m.memory().read32(0x46C), 5u) << "ticks came while the keys went through";
  std::vector<std::uint8_t> seen(m.memory().read16(at(0x0704)));
  for (std::size_t i = 0; i < seen.size(); ++i) seen[i] = m.memory().read8(at(static_cast<std::uint16_t>(0x4000 + i)));
  EXPECT_EQ(seen, codes);
  EXPECT_EQ(keys_read(m), keys);
}

// Codes typed ahead move into port 60h one byte time (1 ms, 4,000
// instructions) after the BIOS took the one before, also while the guest is
// busy (STI; JMP $): the machine ends its slice at that moment instead of at
// the next slice boundary.
TEST(KeyboardController, CodesTypedAheadArriveOneByteTimeAfterTheLastWasTaken) {
  MachineConfig busy;
  busy.boot_image = BootImage{{0xFB, 0xEB, 0xFE}, kSegment, 0};
  Machine m(busy);
  m.run_for(0.01);
  for (const std::uint8_t make : {0x1E, 0x30, 0x2E, 0x20}) {  // a, b, c, d
    m.key_press(make);
    m.key_release(make);
  }
  // Eight codes, make and break: the first at once, each next one a byte
  // time after the BIOS took the one before, so the fourth make code (the
  // seventh code) comes a little after 6 ms.
  auto keys_in_buffer = [&m] { return (m.memory().read16(0x41C) - m.memory().read16(0x41A)) / 2; };
  m.run_for(0.0059);
  EXPECT_EQ(keys_in_buffer(), 3) << "codes came faster than a keyboard sends them";
  m.run_for(0.0006);
  EXPECT_EQ(keys_in_buffer(), 4) << "codes waited for the end of a slice";
}

TEST(KeyboardBios, PeekStoreAndReadShareTheBufferAndAFullBufferRefusesAStore) {
  Machine m(call_list_config());
  std::vector<Call> calls = {
      {0x16, 0x0100},             // 0: nothing waiting
      {0x16, 0x0500, 0, 0x2E63},  // 1: store c
      {0x16, 0x0100},             // 2: peek
      {0x16, 0x0000},             // 3: read
      {0x16, 0x0100},             // 4: empty again
      {0x16, 0x0200},             // 5: shift flags
  };
  for (int i = 0; i < 16; ++i) calls.push_back({0x16, 0x0500, 0, static_cast<std::uint16_t>(0x1E61 + i)});
  m.key_press(kLShift);  // taken by INT 09h before the program's first call
  const auto r = run_calls(m, calls);
  ASSERT_TRUE(r.back().done);
  EXPECT_TRUE(r[0].zero());
  EXPECT_EQ(r[1].al(), 0);
  EXPECT_FALSE(r[1].carry());
  EXPECT_FALSE(r[2].zero());
  EXPECT_EQ(r[2].ax, 0x2E63);
  EXPECT_EQ(r[3].ax, 0x2E63);
  EXPECT_TRUE(r[4].zero());
  EXPECT_EQ(r[5].al() & 0x02, 0x02) << "left Shift";
  for (int i = 6; i < 21; ++i) EXPECT_EQ(r[i].al(), 0) << i;
  EXPECT_EQ(r[21].al(), 1) << "the sixteenth key does not fit";
  EXPECT_TRUE(r[21].carry());
  EXPECT_EQ(m.key_waits(), 2u) << "the two peeks that found nothing";
}

TEST(KeyboardBios, PeekingWith01hTakesOutTheKeysThat00hPassesOver) {
  Machine m(call_list_config());
  const auto r = run_calls(m, {
                                  {0x16, 0x0500, 0, 0x8500},  // 0: F11
                                  {0x16, 0x0100},             // 1: nothing for 01h
                                  {0x16, 0x1100},             // 2: and F11 is gone
                                  {0x16, 0x0500, 0, 0x3400},  // 3: Alt with the period key
                                  {0x16, 0x0500, 0, 0x1E61},  // 4: a
                                  {0x16, 0x0100},             // 5: a is next for 01h
                                  {0x16, 0x0000},             // 6: and for 00h
                                  {0x16, 0x1100},             // 7: empty
                              });
  ASSERT_TRUE(r.back().done);
  EXPECT_TRUE(r[1].zero());
  EXPECT_TRUE(r[2].zero());
  EXPECT_FALSE(r[5].zero());
  EXPECT_EQ(r[5].ax, 0x1E61);
  EXPECT_EQ(r[6].ax, 0x1E61);
  EXPECT_TRUE(r[7].zero());
}

}  // namespace
}  // namespace qvn::vpc::test
