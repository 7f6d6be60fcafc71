// The BIOS data area at 0040:0000 (linear 400h), as the PC BIOS lays it out.
//
// Offset  Width  Field
// 00h     4 x 2  I/O base of COM1-COM4 (0: none)
// 08h     4 x 2  I/O base of LPT1-LPT4
// 10h     2      equipment word (INT 11h): bits 4-5 initial video mode (10b:
//                80 x 25 colour), bits 9-11 serial ports, bits 14-15 printers
// 13h     2      conventional memory in KiB (INT 12h)
// 17h     1      shift flags: 0 right Shift, 1 left Shift, 2 Ctrl, 3 Alt,
//                4 Scroll Lock on, 5 Num Lock on, 6 Caps Lock on, 7 Insert on
// 18h     1      shift flags 2: 0 left Ctrl, 1 left Alt, 2 SysReq held, 3 pause,
//                4 Scroll Lock held, 5 Num Lock held, 6 Caps Lock held, 7 Insert held
// 19h     1      Alt + keypad number being typed
// 1Ah     2      keyboard buffer head (offset in segment 40h)
// 1Ch     2      keyboard buffer tail (offset in segment 40h)
// 1Eh     16 x 2 keyboard buffer: char in the low byte, scan code in the high byte
// 49h     1      video mode
// 4Ah     2      text columns
// 4Ch     2      bytes of one display page
// 4Eh     2      offset of the active page in video memory
// 50h     8 x 2  cursor position of each page: column low, row high
// 60h     2      cursor shape: end line low, start line high
// 62h     1      active display page
// 63h     2      CRTC index port (3D4h)
// 65h     1      mode control register value
// 66h     1      colour select register value
// 6Ch     4      timer ticks since midnight
// 70h     1      midnight passed since the last read (INT 1Ah 00h)
// 71h     1      bit 7: Ctrl-Break was pressed
// 72h     2      reset flag
// 80h     2      keyboard buffer start (offset in segment 40h)
// 82h     2      keyboard buffer end (one past the last word)
// 84h     1      text rows minus one
// 85h     2      character height in scan lines
// 87h     1      EGA/VGA control
// 88h     1      EGA/VGA switches
// 89h     1      VGA mode-set options
// 96h     1      keyboard: 1 last code was E0h, 2 right Ctrl, 3 right Alt, 4 enhanced keyboard
// 97h     1      keyboard LEDs
#pragma once

#include <cstdint>

namespace qvn::vpc::bda {

inline constexpr std::uint16_t kSegment = 0x0040;
inline constexpr std::uint32_t kBase = 0x400;

inline constexpr std::uint32_t kComPorts = 0x00;
inline constexpr std::uint32_t kLptPorts = 0x08;
inline constexpr std::uint32_t kEquipment = 0x10;
inline constexpr std::uint32_t kMemoryKib = 0x13;
inline constexpr std::uint32_t kShiftFlags = 0x17;
inline constexpr std::uint32_t kShiftFlags2 = 0x18;
inline constexpr std::uint32_t kAltKeypad = 0x19;
inline constexpr std::uint32_t kBufferHead = 0x1A;
inline constexpr std::uint32_t kBufferTail = 0x1C;
inline constexpr std::uint32_t kBuffer = 0x1E;
inline constexpr std::uint32_t kBufferDefaultEnd = 0x3E;
inline constexpr std::uint32_t kVideoMode = 0x49;
inline constexpr std::uint32_t kColumns = 0x4A;
inline constexpr std::uint32_t kPageSize = 0x4C;
inline constexpr std::uint32_t kPageOffset = 0x4E;
inline constexpr std::uint32_t kCursorPositions = 0x50;
inline constexpr std::uint32_t kCursorShape = 0x60;
inline constexpr std::uint32_t kActivePage = 0x62;
inline constexpr std::uint32_t kCrtcPort = 0x63;
inline constexpr std::uint32_t kModeControl = 0x65;
inline constexpr std::uint32_t kColourSelect = 0x66;
inline constexpr std::uint32_t kTicks = 0x6C;
inline constexpr std::uint32_t kMidnight = 0x70;
inline constexpr std::uint32_t kBreak = 0x71;
inline constexpr std::uint32_t kResetFlag = 0x72;
inline constexpr std::uint32_t kBufferStart = 0x80;
inline constexpr std::uint32_t kBufferEnd = 0x82;
inline constexpr std::uint32_t kRowsMinusOne = 0x84;
inline constexpr std::uint32_t kCharHeight = 0x85;
inline constexpr std::uint32_t kEgaControl = 0x87;
inline constexpr std::uint32_t kEgaSwitches = 0x88;
inline constexpr std::uint32_t kVgaOptions = 0x89;
inline constexpr std::uint32_t kKeyboardMode = 0x96;
inline constexpr std::uint32_t kKeyboardLeds = 0x97;

// Shift flags (17h).
inline constexpr std::uint8_t kRightShift = 0x01;
inline constexpr std::uint8_t kLeftShift = 0x02;
inline constexpr std::uint8_t kCtrl = 0x04;
inline constexpr std::uint8_t kAlt = 0x08;
inline constexpr std::uint8_t kScrollLock = 0x10;
inline constexpr std::uint8_t kNumLock = 0x20;
inline constexpr std::uint8_t kCapsLock = 0x40;
inline constexpr std::uint8_t kInsert = 0x80;
// Shift flags 2 (18h).
inline constexpr std::uint8_t kLeftCtrlHeld = 0x01;
inline constexpr std::uint8_t kLeftAltHeld = 0x02;
inline constexpr std::uint8_t kSysReqHeld = 0x04;
inline constexpr std::uint8_t kScrollHeld = 0x10;
inline constexpr std::uint8_t kNumHeld = 0x20;
inline constexpr std::uint8_t kCapsHeld = 0x40;
inline constexpr std::uint8_t kInsertHeld = 0x80;
// Keyboard mode (96h).
inline constexpr std::uint8_t kLastE0 = 0x02;
inline constexpr std::uint8_t kRightCtrlHeld = 0x04;
inline constexpr std::uint8_t kRightAltHeld = 0x08;
inline constexpr std::uint8_t kEnhancedKeyboard = 0x10;

inline constexpr std::uint8_t kBreakPressed = 0x80;  // in 71h

constexpr std::uint32_t at(std::uint32_t offset) { return kBase + offset; }

}  // namespace qvn::vpc::bda
