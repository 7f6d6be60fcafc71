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
#ifndef QVN_SHARED_MULTIPLEX_H
#define QVN_SHARED_MULTIPLEX_H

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

#endif
