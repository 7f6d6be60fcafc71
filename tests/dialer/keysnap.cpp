// KEYSNAP: runs a program with keys waiting in the BIOS keyboard buffer and
// checks that it leaves the screen and the cursor as it found them.
//
//   KEYSNAP [/C KEY] [/A ARGUMENT] RESULT-FILE PROGRAM KEY...
//
// It paints a pattern over the whole screen and sets a known cursor
// position and shape, puts the keys into the BIOS buffer (INT 16h 05h, at
// most 15 fit), snapshots the screen and the cursor, runs the program, and
// writes to RESULT-FILE what it found afterwards:
//
//   exit <code>
//   keys left <n>
//   screen restored            (or: screen differs <n> cells, first at <column>,<row>)
//   cursor restored            (or: cursor moved ...)
//
// With /C, the first time the program asks the keyboard BIOS for a key and
// none is waiting (every key typed has been taken), the screen is copied and
// KEY is typed (several keys joined by "+", such as n+esc); SCREEN.TXT then holds that screen: 25 lines of the 80
// characters, then 25 lines of the 80 attributes as two hex digits each.
//
// /A gives the program a one-word command tail.
//
// A key is a name (esc enter bs up down left right home end pgup pgdn ins del
// f1-f10) or one character, typed as it stands; "sp" is the space bar.
#include <dos.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum {
  SCREEN_CELLS = 80 * 25,
  VIDEO_SEGMENT = 0xB800,
  PATTERN_COLUMN = 5,
  PATTERN_ROW = 21,
  PATTERN_START_LINE = 4,
  PATTERN_END_LINE = 7
};

struct NamedKey {
  const char* name;
  uint16_t code;  // scan code high, character low
};

const NamedKey named_keys[] = {
    {"esc", 0x011B},  {"enter", 0x1C0D}, {"bs", 0x0E08},    {"sp", 0x3920},   {"up", 0x4800},
    {"down", 0x5000}, {"left", 0x4B00},  {"right", 0x4D00}, {"home", 0x4700}, {"end", 0x4F00},
    {"pgup", 0x4900}, {"pgdn", 0x5100},  {"ins", 0x5200},   {"del", 0x5300},  {"f1", 0x3B00},
    {"f2", 0x3C00},   {"f3", 0x3D00},    {"f4", 0x3E00},    {"f5", 0x3F00},   {"f6", 0x4000},
    {"f7", 0x4100},   {"f8", 0x4200},    {"f9", 0x4300},    {"f10", 0x4400},  {nullptr, 0},
};

// Scan codes of the letters a-z and of the digits 0-9.
const uint8_t letter_scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
const uint8_t digit_scan[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

uint16_t screen_before[SCREEN_CELLS];
uint16_t screen_after[SCREEN_CELLS];
uint16_t screen_captured[SCREEN_CELLS];
bool capture_wanted;
bool captured;
enum { MAX_CAPTURE_KEYS = 4 };
uint16_t capture_keys[MAX_CAPTURE_KEYS];
int capture_key_count;
FarPtr bios_keyboard;

void keyboard_hook(InterruptFrame* frame) {
  uint8_t function = frame->ah;
  bool asks = function == 0x00 || function == 0x01 || function == 0x10 || function == 0x11;
  if (capture_wanted && !captured && asks) {
    InterruptFrame probe = *frame;
    probe.ah = 0x01;
    chain_interrupt(bios_keyboard, &probe);
    if (probe.flags & FLAG_ZERO) {
      far_copy(data_segment(), (uint16_t)(uintptr_t)screen_captured, 0xB800, 0, SCREEN_CELLS * 2);
      captured = true;
      for (int i = 0; i < capture_key_count; ++i) {
        InterruptFrame push = *frame;
        push.ah = 0x05;
        push.cx = capture_keys[i];
        chain_interrupt(bios_keyboard, &push);
      }
    }
  }
  chain_interrupt(bios_keyboard, frame);
}

DOS_INTERRUPT_HANDLER(keyboard_hook_entry, keyboard_hook, 1024);

bool key_code(const char* word, uint16_t* code) {
  for (const NamedKey* k = named_keys; k->name; ++k) {
    if (strcmp(word, k->name) == 0) {
      *code = k->code;
      return true;
    }
  }
  if (strlen(word) != 1) return false;
  uint8_t c = (uint8_t)word[0];
  uint8_t scan = 0;
  if (c >= 'a' && c <= 'z') scan = letter_scan[c - 'a'];
  if (c >= 'A' && c <= 'Z') scan = letter_scan[c - 'A'];
  if (c >= '0' && c <= '9') scan = digit_scan[c - '0'];
  *code = (uint16_t)((scan << 8) | c);
  return true;
}

bool push_key(uint16_t code) {
  union REGS r = {};
  r.h.ah = 0x05;
  r.x.cx = code;
  int86(0x16, &r, &r);
  return r.h.al == 0;
}

int keys_waiting() {
  int n = 0;
  for (;;) {
    union REGS r = {};
    r.h.ah = 0x01;
    int86(0x16, &r, &r);
    if (r.x.flags & FLAG_ZERO) return n;
    r.h.ah = 0x00;
    int86(0x16, &r, &r);
    ++n;
  }
}

struct Cursor {
  uint8_t column, row, start, end;
};

Cursor read_cursor() {
  union REGS r = {};
  r.h.ah = 0x03;
  int86(0x10, &r, &r);
  return Cursor{r.h.dl, r.h.dh, r.h.ch, r.h.cl};
}

void set_cursor(uint8_t column, uint8_t row, uint8_t start, uint8_t end) {
  union REGS r = {};
  r.h.ah = 0x02;
  r.h.dh = row;
  r.h.dl = column;
  int86(0x10, &r, &r);
  r = {};
  r.h.ah = 0x01;
  r.h.ch = start;
  r.h.cl = end;
  int86(0x10, &r, &r);
}

void read_screen(uint16_t* cells) {
  far_copy(data_segment(), (uint16_t)(uintptr_t)cells, VIDEO_SEGMENT, 0, SCREEN_CELLS * 2);
}

void paint_pattern() {
  for (int i = 0; i < SCREEN_CELLS; ++i) {
    uint8_t ch = (uint8_t)('!' + i % 90);
    uint8_t attr = (uint8_t)(i * 7 % 128);
    screen_before[i] = (uint16_t)(ch | (attr << 8));
  }
  far_copy(VIDEO_SEGMENT, 0, data_segment(), (uint16_t)(uintptr_t)screen_before, SCREEN_CELLS * 2);
  set_cursor(PATTERN_COLUMN, PATTERN_ROW, PATTERN_START_LINE, PATTERN_END_LINE);
}

void write_text(int fd, const char* text) { write(fd, text, strlen(text)); }

void write_capture() {
  int fd = open("SCREEN.TXT", O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, S_IREAD | S_IWRITE);
  if (fd < 0) return;
  char line[80 * 3 + 2];
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) line[column] = (char)(screen_captured[row * 80 + column] & 0xFF);
    line[80] = '\n';
    write(fd, line, 81);
  }
  static const char hex[] = "0123456789ABCDEF";
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      uint8_t attr = (uint8_t)(screen_captured[row * 80 + column] >> 8);
      line[column * 2] = hex[attr >> 4];
      line[column * 2 + 1] = hex[attr & 15];
    }
    line[160] = '\n';
    write(fd, line, 161);
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 2 && (strcmp(argv[1], "/C") == 0 || strcmp(argv[1], "/c") == 0)) {
    static char words[40];
    strncpy(words, argv[2], sizeof words - 1);
    for (char* word = words; word && capture_key_count < MAX_CAPTURE_KEYS;) {
      char* plus = strchr(word, '+');
      if (plus) *plus = '\0';
      if (!key_code(word, &capture_keys[capture_key_count++])) {
        printf("KEYSNAP: cannot type %s\n", word);
        return 2;
      }
      word = plus ? plus + 1 : nullptr;
    }
    capture_wanted = true;
    first = 3;
  }
  const char* argument = "";
  if (argc > first + 1 && (strcmp(argv[first], "/A") == 0 || strcmp(argv[first], "/a") == 0)) {
    argument = argv[first + 1];
    first += 2;
  }
  if (argc < first + 2) {
    printf("usage: KEYSNAP [/C KEY] [/A ARGUMENT] RESULT-FILE PROGRAM KEY...\n");
    return 2;
  }
  const char* result_file = argv[first];
  const char* program = argv[first + 1];
  paint_pattern();
  for (int i = first + 2; i < argc; ++i) {
    uint16_t code;
    if (!key_code(argv[i], &code) || !push_key(code)) {
      printf("KEYSNAP: cannot type %s\n", argv[i]);
      return 2;
    }
  }
  read_screen(screen_before);
  Cursor before = read_cursor();

  if (capture_wanted) {
    bios_keyboard = getvect(0x16);
    setvect(0x16, far_of(keyboard_hook_entry));
  }
  int status = spawn(program, argument);
  if (capture_wanted) setvect(0x16, bios_keyboard);

  Cursor after = read_cursor();
  read_screen(screen_after);
  int left = keys_waiting();

  if (captured) write_capture();
  int fd = open(result_file, O_WRONLY | O_CREAT | O_TRUNC | O_TEXT, S_IREAD | S_IWRITE);
  if (fd < 0) return 3;
  char line[100];
  snprintf(line, sizeof line, "exit %d\n", status < 0 ? -1 : (status & 0xFF));
  write_text(fd, line);
  snprintf(line, sizeof line, "keys left %d\n", left);
  write_text(fd, line);

  int differ = 0;
  int first_differing = -1;
  for (int i = 0; i < SCREEN_CELLS; ++i) {
    if (screen_before[i] != screen_after[i]) {
      if (first_differing < 0) first_differing = i;
      ++differ;
    }
  }
  if (differ == 0) {
    write_text(fd, "screen restored\n");
  } else {
    snprintf(line, sizeof line, "screen differs %d cells, first at %d,%d\n", differ, first_differing % 80 + 1,
             first_differing / 80 + 1);
    write_text(fd, line);
  }
  if (before.column == after.column && before.row == after.row && before.start == after.start &&
      before.end == after.end) {
    write_text(fd, "cursor restored\n");
  } else {
    snprintf(line, sizeof line, "cursor moved from %d,%d %d-%d to %d,%d %d-%d\n", before.column, before.row,
             before.start, before.end, after.column, after.row, after.start, after.end);
    write_text(fd, line);
  }
  close(fd);
  return 0;
}
