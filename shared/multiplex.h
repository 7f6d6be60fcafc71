// The link between the loader and the dialer: INT 2Fh with the multiplex
// number F2h in AH and the function in AL. The loader owns the handler; the
// dialer is the only caller. Any other AH goes on to the previous handler.
//
// | AX on entry | Other input                  | AX on return     |
// |-------------|------------------------------|------------------|
// | F200h       | none                         | 00FFh: resident  |
// | F201h       | ES:BX = registration record  | 0000h or FFFFh   |
// | F202h       | none                         | 0000h            |
// | F203h-F2FFh | none                         | FFFFh            |
//
// RegistrationRecord: 8 bytes in the dialer's data, pointed at by ES:BX in
// F201h. The loader copies all of it at the first registration; the caller's
// record need not stay valid after the call. Little-endian, no padding.
//
// | Offset | Width | Field         | Meaning                                      |
// |--------|-------|---------------|----------------------------------------------|
// | 0      | 2     | psp_segment   | the dialer's PSP segment                     |
// | 2      | 2     | entry_offset  | pop-up entry routine, offset                 |
// | 4      | 2     | entry_segment | pop-up entry routine, segment                |
// | 6      | 1     | shift_mask    | shift keys as in the BIOS flags byte at      |
// |        |       |               | 0040h:0017h (01h right Shift, 02h left       |
// |        |       |               | Shift, 04h Ctrl, 08h Alt); 0 switches the    |
// |        |       |               | hotkey off                                   |
// | 7      | 1     | scan_code     | make code of the hotkey's key, as read from  |
// |        |       |               | the keyboard data port; 0 matches any key    |
#ifndef QVN_SHARED_MULTIPLEX_H
#define QVN_SHARED_MULTIPLEX_H

#include <stdint.h>

enum {
  MULTIPLEX_INTERRUPT = 0x2F,
  MULTIPLEX_NUMBER = 0xF2,
  MPX_INSTALL_CHECK = 0xF200,
  MPX_REGISTER = 0xF201,
  MPX_UNLOAD_REQUEST = 0xF202,
  MPX_INSTALLED = 0xFF,  // AL after the install check when the loader is resident
  MPX_ACCEPTED = 0x0000,
  MPX_REFUSED = 0xFFFF
};

// The dialer's hotkey: Alt with the period key.
enum { HOTKEY_SHIFT_MASK = 0x08, HOTKEY_SCAN_CODE = 0x34 };

#pragma pack(push, 1)
struct RegistrationRecord {
  uint16_t psp_segment;
  uint16_t entry_offset;
  uint16_t entry_segment;
  uint8_t shift_mask;
  uint8_t scan_code;
};
#pragma pack(pop)

static_assert(sizeof(RegistrationRecord) == 8, "RegistrationRecord is 8 bytes");

#endif
