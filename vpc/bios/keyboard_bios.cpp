#include "vpc/bios/keyboard_bios.h"

#include "vpc/bios/bios_data_area.h"
#include "vpc/bios/bios_rom.h"
#include "vpc/bios/caller_flags.h"
#include "vpc/bios/key_table.h"

namespace qvn::vpc::bios {

namespace {

constexpr std::uint8_t kPrefixE0 = 0xE0;
constexpr std::uint8_t kPrefixE1 = 0xE1;
constexpr std::uint8_t kBreakBit = 0x80;

constexpr std::uint8_t kLeftShiftMake = 0x2A;
constexpr std::uint8_t kRightShiftMake = 0x36;
constexpr std::uint8_t kCtrlMake = 0x1D;
constexpr std::uint8_t kAltMake = 0x38;
constexpr std::uint8_t kCapsMake = 0x3A;
constexpr std::uint8_t kNumMake = 0x45;
constexpr std::uint8_t kScrollMake = 0x46;  // with Ctrl: Break
constexpr std::uint8_t kPrintMake = 0x37;   // with E0h: Print Screen
constexpr std::uint8_t kInsertMake = 0x52;

bool is_keypad_key(std::uint8_t make) { return make >= 0x47 && make <= 0x53 && make != 0x4A && make != 0x4E; }

constexpr std::uint8_t kKeypadEnterScan = 0x1C;
constexpr std::uint8_t kKeypadSlashScan = 0x35;

// INT 16h 00h and 01h give the grey keys as the keys of the keyboard before
// them, as the PC BIOS does: a grey cursor key as its keypad key, keypad Enter
// and keypad / with the scan codes of the main keys.
std::uint16_t basic(std::uint16_t key) {
  const auto ch = static_cast<std::uint8_t>(key);
  const auto scan = static_cast<std::uint8_t>(key >> 8);
  if (scan == kPrefixE0)
    return static_cast<std::uint16_t>(((ch == '/' ? kKeypadSlashScan : kKeypadEnterScan) << 8) | ch);
  if (ch == kPrefixE0 && scan != 0) return static_cast<std::uint16_t>(key & 0xFF00);
  return key;
}

// The keys that only INT 16h 10h gives: F11 and F12, the Ctrl and Alt
// combinations the enhanced keyboard added (codes 85h and up, and Alt with
// Esc, Backspace, Enter, the punctuation keys and the keypad operators) and
// keypad 5 without Num Lock. INT 16h 00h and 01h pass over them.
bool enhanced_only(std::uint16_t key) {
  const auto scan = static_cast<std::uint8_t>(key >> 8);
  if ((key & 0xFF) != 0) return false;
  if (scan >= 0x85) return true;
  switch (scan) {
    case 0x01:
    case 0x0E:
    case 0x1A:
    case 0x1B:
    case 0x1C:
    case 0x27:
    case 0x28:
    case 0x29:
    case 0x2B:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x37:
    case 0x4A:
    case 0x4C:
    case 0x4E:
      return true;
    default:
      return false;
  }
}

}  // namespace

KeyboardBios::KeyboardBios(GuestMemory& memory, std::function<void()> idle) : memory_(memory), idle_(std::move(idle)) {}

void KeyboardBios::reset() {
  memory_.write8(bda::at(bda::kShiftFlags), 0);
  memory_.write8(bda::at(bda::kShiftFlags2), 0);
  memory_.write8(bda::at(bda::kAltKeypad), 0);
  memory_.write16(bda::at(bda::kBufferStart), bda::kBuffer);
  memory_.write16(bda::at(bda::kBufferEnd), bda::kBufferDefaultEnd);
  memory_.write16(bda::at(bda::kBufferHead), bda::kBuffer);
  memory_.write16(bda::at(bda::kBufferTail), bda::kBuffer);
  memory_.write8(bda::at(bda::kKeyboardMode), bda::kEnhancedKeyboard);
  memory_.write8(bda::at(bda::kKeyboardLeds), 0);
  pause_codes_left_ = 0;
}

KeyboardBios::Bounds KeyboardBios::bounds() const {
  const std::uint16_t start = memory_.read16(bda::at(bda::kBufferStart));
  const std::uint16_t end = memory_.read16(bda::at(bda::kBufferEnd));
  // A program may move the buffer inside segment 40h; a nonsensical one falls back to the standard place.
  if (start >= end || end - start < 4 || ((end - start) & 1) != 0)
    return {static_cast<std::uint16_t>(bda::kBuffer), static_cast<std::uint16_t>(bda::kBufferDefaultEnd)};
  return {start, end};
}

std::optional<std::uint16_t> KeyboardBios::peek() const {
  const Bounds b = bounds();
  const std::uint16_t head = memory_.read16(bda::at(bda::kBufferHead));
  const std::uint16_t tail = memory_.read16(bda::at(bda::kBufferTail));
  if (head == tail || head < b.start || head >= b.end || tail < b.start || tail >= b.end) return std::nullopt;
  return memory_.read16(bda::kBase + head);
}

std::optional<std::uint16_t> KeyboardBios::pop() {
  const std::optional<std::uint16_t> key = peek();
  if (!key) return std::nullopt;
  const Bounds b = bounds();
  auto head = static_cast<std::uint16_t>(memory_.read16(bda::at(bda::kBufferHead)) + 2);
  if (head >= b.end) head = b.start;
  memory_.write16(bda::at(bda::kBufferHead), head);
  return key;
}

bool KeyboardBios::push(std::uint16_t key) {
  const Bounds b = bounds();
  std::uint16_t head = memory_.read16(bda::at(bda::kBufferHead));
  std::uint16_t tail = memory_.read16(bda::at(bda::kBufferTail));
  if (head < b.start || head >= b.end || tail < b.start || tail >= b.end || ((head - b.start) & 1) != 0 ||
      ((tail - b.start) & 1) != 0) {
    head = tail = b.start;  // pointers a program has spoilt: start again empty
    memory_.write16(bda::at(bda::kBufferHead), head);
  }
  auto next = static_cast<std::uint16_t>(tail + 2);
  if (next >= b.end) next = b.start;
  if (next == head) return false;
  memory_.write16(bda::kBase + tail, key);
  memory_.write16(bda::at(bda::kBufferTail), next);
  return true;
}

std::uint8_t KeyboardBios::flags() const { return memory_.read8(bda::at(bda::kShiftFlags)); }

bool KeyboardBios::shift(std::uint32_t offset, std::uint8_t bit) const {
  return (memory_.read8(bda::at(offset)) & bit) != 0;
}

void KeyboardBios::set_shift(std::uint32_t offset, std::uint8_t bit, bool on) {
  const std::uint8_t v = memory_.read8(bda::at(offset));
  memory_.write8(bda::at(offset), static_cast<std::uint8_t>(on ? (v | bit) : (v & ~bit)));
}

std::uint16_t KeyboardBios::translate(std::uint8_t make, bool extended) const {
  const std::uint8_t f = flags();
  const KeyCodes* codes = extended ? extended_key_codes(make) : &key_codes(make);
  if (codes == nullptr) return 0;
  // Alt comes before Ctrl, and Ctrl before Shift, as in the PC BIOS.
  if ((f & bda::kAlt) != 0) return codes->alt;
  if ((f & bda::kCtrl) != 0) return codes->ctrl;
  const bool shifted = (f & (bda::kLeftShift | bda::kRightShift)) != 0;
  bool use_shift = shifted;
  if (!extended && is_letter(make) && (f & bda::kCapsLock) != 0) use_shift = !use_shift;
  if (!extended && is_keypad_key(make)) use_shift = ((f & bda::kNumLock) != 0) != shifted;
  return use_shift ? codes->shift : codes->normal;
}

// Handles the shift and lock keys; true when the code was one of them.
bool KeyboardBios::modifier_or_lock(std::uint8_t make, bool extended, bool released) {
  switch (make) {
    case kLeftShiftMake:
      set_shift(bda::kShiftFlags, bda::kLeftShift, !released);
      return true;
    case kRightShiftMake:
      set_shift(bda::kShiftFlags, bda::kRightShift, !released);
      return true;
    case kCtrlMake:
      if (extended)
        set_shift(bda::kKeyboardMode, bda::kRightCtrlHeld, !released);
      else
        set_shift(bda::kShiftFlags2, bda::kLeftCtrlHeld, !released);
      set_shift(bda::kShiftFlags, bda::kCtrl,
                shift(bda::kKeyboardMode, bda::kRightCtrlHeld) || shift(bda::kShiftFlags2, bda::kLeftCtrlHeld));
      return true;
    case kAltMake: {
      if (extended)
        set_shift(bda::kKeyboardMode, bda::kRightAltHeld, !released);
      else
        set_shift(bda::kShiftFlags2, bda::kLeftAltHeld, !released);
      const bool held = shift(bda::kKeyboardMode, bda::kRightAltHeld) || shift(bda::kShiftFlags2, bda::kLeftAltHeld);
      set_shift(bda::kShiftFlags, bda::kAlt, held);
      if (!held) {
        // Releasing Alt ends an Alt + keypad number: its low byte is the character.
        const std::uint8_t typed = memory_.read8(bda::at(bda::kAltKeypad));
        memory_.write8(bda::at(bda::kAltKeypad), 0);
        if (typed != 0) push(typed);
      }
      return true;
    }
    default:
      break;
  }
  const bool ctrl = (flags() & bda::kCtrl) != 0;
  auto lock = [&](std::uint8_t held_bit, std::uint8_t state_bit) {
    if (released) {
      set_shift(bda::kShiftFlags2, held_bit, false);
    } else if (!shift(bda::kShiftFlags2, held_bit)) {
      set_shift(bda::kShiftFlags2, held_bit, true);
      set_shift(bda::kShiftFlags, state_bit, !shift(bda::kShiftFlags, state_bit));
    }
    return true;
  };
  if (make == kCapsMake) return lock(bda::kCapsHeld, bda::kCapsLock);
  if (make == kNumMake && !extended) {
    if (ctrl) return true;  // Ctrl + Num Lock is Pause; this BIOS does not pause
    return lock(bda::kNumHeld, bda::kNumLock);
  }
  if (make == kScrollMake && !ctrl && !extended) return lock(bda::kScrollHeld, bda::kScrollLock);
  return false;
}

std::uint8_t KeyboardBios::key_code(std::uint8_t code) {
  if (pause_codes_left_ > 0) {
    --pause_codes_left_;
    return 0;
  }
  if (code == kPrefixE1) {
    pause_codes_left_ = 2;
    return 0;
  }
  if (code == kPrefixE0) {
    set_shift(bda::kKeyboardMode, bda::kLastE0, true);
    return 0;
  }
  const bool extended = shift(bda::kKeyboardMode, bda::kLastE0);
  set_shift(bda::kKeyboardMode, bda::kLastE0, false);
  if (code == 0x00 || code >= 0xFA) return 0;  // overrun, acknowledge, resend: no key
  const bool released = (code & kBreakBit) != 0;
  const auto make = static_cast<std::uint8_t>(code & 0x7F);
  // The shift codes an enhanced keyboard sends around a grey key.
  if (extended && (make == kLeftShiftMake || make == kRightShiftMake)) return 0;
  if (modifier_or_lock(make, extended, released)) return 0;

  const std::uint8_t f = flags();
  if (released) {
    if (make == kInsertMake) set_shift(bda::kShiftFlags2, bda::kInsertHeld, false);
    return 0;
  }
  if (make == kScrollMake && (f & bda::kCtrl) != 0) {
    // Ctrl-Break: the buffer is emptied, 0000h put into it and INT 1Bh run.
    const Bounds b = bounds();
    memory_.write16(bda::at(bda::kBufferHead), b.start);
    memory_.write16(bda::at(bda::kBufferTail), b.start);
    push(0x0000);
    memory_.write8(bda::at(bda::kBreak), bda::kBreakPressed);
    return rom::kCallBreak;
  }
  if (make == kPrintMake && extended) return (f & bda::kAlt) != 0 ? 0 : rom::kCallPrintScreen;
  if (!extended && (f & bda::kAlt) != 0) {
    if (const int digit = keypad_digit(make); digit >= 0) {
      const std::uint8_t typed = memory_.read8(bda::at(bda::kAltKeypad));
      memory_.write8(bda::at(bda::kAltKeypad), static_cast<std::uint8_t>(typed * 10 + digit));
      return 0;
    }
  }
  const bool numeric = ((f & bda::kNumLock) != 0) != ((f & (bda::kLeftShift | bda::kRightShift)) != 0);
  if (make == kInsertMake && (extended || !numeric) && (f & (bda::kAlt | bda::kCtrl)) == 0) {
    if (!shift(bda::kShiftFlags2, bda::kInsertHeld)) set_shift(bda::kShiftFlags, bda::kInsert, (f & bda::kInsert) == 0);
    set_shift(bda::kShiftFlags2, bda::kInsertHeld, true);
  }
  const std::uint16_t key = translate(make, extended);
  if (key != 0) push(key);  // a full buffer drops the key
  return 0;
}

void KeyboardBios::no_key_waiting() {
  ++key_waits_;
  if (idle_) idle_();
}

std::optional<std::uint16_t> KeyboardBios::peek_basic() {
  while (const std::optional<std::uint16_t> key = peek()) {
    const std::uint16_t b = basic(*key);
    if (!enhanced_only(b)) return b;
    pop();
  }
  return std::nullopt;
}

void KeyboardBios::int16(Regs& r) {
  r.set_flag(Regs::kCarry, false);
  switch (r.ah()) {
    case 0x00:
    case 0x10: {
      const std::optional<std::uint16_t> key = r.ah() == 0x00 ? peek_basic() : peek();
      if (!key) {
        no_key_waiting();
        r.set_flag(Regs::kCarry, true);
        return;
      }
      pop();
      r.set_ax(*key);
      return;
    }
    case 0x01:
    case 0x11: {
      const std::optional<std::uint16_t> key = r.ah() == 0x01 ? peek_basic() : peek();
      if (!key) {
        no_key_waiting();
        set_caller_flag(memory_, r, Regs::kZero, true);
        return;
      }
      r.set_ax(*key);
      set_caller_flag(memory_, r, Regs::kZero, false);
      return;
    }
    case 0x02:
      r.set_al(flags());
      return;
    case 0x12: {
      const std::uint8_t f2 = memory_.read8(bda::at(bda::kShiftFlags2));
      const std::uint8_t mode = memory_.read8(bda::at(bda::kKeyboardMode));
      std::uint8_t ah =
          f2 & (bda::kLeftCtrlHeld | bda::kLeftAltHeld | bda::kScrollHeld | bda::kNumHeld | bda::kCapsHeld);
      if ((mode & bda::kRightCtrlHeld) != 0) ah |= 0x04;
      if ((mode & bda::kRightAltHeld) != 0) ah |= 0x08;
      if ((f2 & bda::kSysReqHeld) != 0) ah |= 0x80;
      r.set_al(flags());
      r.set_ah(ah);
      return;
    }
    case 0x05: {
      const bool stored = push(r.cx());
      r.set_al(stored ? 0 : 1);
      set_caller_flag(memory_, r, Regs::kCarry, !stored);
      return;
    }
    default:
      return;  // typematic rate and the rest: nothing to do
  }
}

}  // namespace qvn::vpc::bios
