#include "textui/keys.h"

#include "textui/pc.h"

int get_key() {
  while (!bios_key_waiting()) dos_idle();
  uint16_t key = bios_read_key();
  uint8_t character = (uint8_t)(key & 0xFF);
  uint8_t scan = (uint8_t)(key >> 8);
  // Ctrl-Break comes as a key whose codes are both 0, and so gives 128.
  if (character == 0) return (scan | 0x80) & 0xFF;
  return character;
}
