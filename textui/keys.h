// Key codes: an ordinary key gives its character code (1-255); a key without
// one (function and cursor keys) gives 128 plus its keyboard scan code.
#ifndef QVN_TEXTUI_KEYS_H
#define QVN_TEXTUI_KEYS_H

enum {
  KEY_BACKSPACE = 8,
  KEY_ENTER = 13,
  KEY_ESC = 27,
  KEY_CTRL_BREAK = 128,
  KEY_F1 = 187,
  KEY_F2 = 188,
  KEY_F4 = 190,
  KEY_F5 = 191,
  KEY_F10 = 196,
  KEY_HOME = 199,
  KEY_UP = 200,
  KEY_PGUP = 201,
  KEY_LEFT = 203,
  KEY_RIGHT = 205,
  KEY_END = 207,
  KEY_DOWN = 208,
  KEY_PGDN = 209
};

// Waits for a key, giving the DOS idle interrupt while none is waiting, and
// returns its code (0-255).
int get_key();

#endif
