#include "textui/console.h"

#include "textui/pc.h"

enum { CH_BEL = 0x07, CH_BS = 0x08, CH_LF = 0x0A, CH_CR = 0x0D, DEFAULT_ATTRIBUTE = 0x07 };

static int16_t win_left = 1;
static int16_t win_top = 1;
static int16_t win_right = SCREEN_COLUMNS;
static int16_t win_bottom = SCREEN_ROWS;
static uint8_t attribute = DEFAULT_ATTRIBUTE;
static int16_t cur_column = 1;
static int16_t cur_row = 1;
static bool cursor_follows = true;


static int width() { return win_right - win_left + 1; }
static int height() { return win_bottom - win_top + 1; }

static uint16_t screen_offset(int screen_column, int screen_row) {
  return (uint16_t)((screen_row - 1) * SCREEN_COLUMNS + (screen_column - 1));
}

static uint16_t make_cell(uint8_t character, uint8_t attr) { return (uint16_t)(character | (attr << 8)); }

static void sync_cursor() {
  if (!cursor_follows) return;
  int column = cur_column > width() ? width() : cur_column;
  bios_set_cursor_position((uint8_t)(win_left + column - 2), (uint8_t)(win_top + cur_row - 2));
}

static void scroll_up() {
  uint16_t cells[SCREEN_COLUMNS];
  uint16_t w = (uint16_t)width();
  for (int r = win_top; r < win_bottom; ++r) {
    video_read_cells(screen_offset(win_left, r + 1), cells, w);
    video_write_cells(screen_offset(win_left, r), cells, w);
  }
  for (int i = 0; i < w; ++i) cells[i] = make_cell(' ', attribute);
  video_write_cells(screen_offset(win_left, win_bottom), cells, w);
}

static void line_feed() {
  if (cur_row < height()) {
    ++cur_row;
  } else {
    scroll_up();
  }
}

// One character at a time; runs of text go through con_write's own path.
static void emit(uint8_t character) {
  uint16_t cell = make_cell(character, attribute);
  video_write_cells(screen_offset(win_left + cur_column - 1, win_top + cur_row - 1), &cell, 1);
  ++cur_column;
  if (cur_column > width()) {
    cur_column = 1;
    line_feed();
  }
}

static void control(uint8_t character) {
  switch (character) {
    case CH_BEL:
      bios_beep();
      break;
    case CH_BS:
      if (cur_column > 1) --cur_column;
      break;
    case CH_CR:
      cur_column = 1;
      break;
    case CH_LF:
      line_feed();
      break;
  }
}

static void put(uint8_t character) {
  if (character == CH_BEL || character == CH_BS || character == CH_CR || character == CH_LF) {
    control(character);
  } else {
    emit(character);
  }
}

void con_set_window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > SCREEN_COLUMNS || bottom > SCREEN_ROWS || left > right || top > bottom) return;
  win_left = (int16_t)left;
  win_top = (int16_t)top;
  win_right = (int16_t)right;
  win_bottom = (int16_t)bottom;
  cur_column = 1;
  cur_row = 1;
  sync_cursor();
}

void con_goto(int column, int row) {
  if (column < 1 || row < 1 || column > width() || row > height()) return;
  cur_column = (int16_t)column;
  cur_row = (int16_t)row;
  sync_cursor();
}

int con_column() { return cur_column; }
int con_row() { return cur_row; }

void con_cursor_follows(bool follows) {
  cursor_follows = follows;
  sync_cursor();
}

void con_set_foreground(int colour) { attribute = (uint8_t)((attribute & 0xF0) | (colour & 0x0F)); }

void con_set_background(int colour) { attribute = (uint8_t)((attribute & 0x8F) | ((colour & 0x07) << 4)); }

void con_set_attribute(uint8_t attr) { attribute = attr; }
uint8_t con_attribute() { return attribute; }

void con_get_state(TextWindowState* state) {
  state->left = win_left;
  state->top = win_top;
  state->right = win_right;
  state->bottom = win_bottom;
  state->attribute = attribute;
  state->column = cur_column;
  state->row = cur_row;
}

void con_set_state(const TextWindowState* state) {
  con_set_window(state->left, state->top, state->right, state->bottom);
  attribute = state->attribute;
  con_goto(state->column, state->row);
}

void con_write_char(char c) {
  put((uint8_t)c);
  sync_cursor();
}

static bool is_control(uint8_t c) {
  return c <= CH_CR && (((1u << CH_BEL) | (1u << CH_BS) | (1u << CH_LF) | (1u << CH_CR)) >> c) & 1u;
}

// Runs of printable bytes go straight to video memory, up to the window's
// right edge; the rest goes through put, as one character would.
void con_write(const char* text) {
  while (*text) {
    int room = width() - cur_column + 1;
    int n = 0;
    while (n < room && text[n] != 0 && !is_control((uint8_t)text[n])) ++n;
    if (n == 0) {
      put((uint8_t)*text++);
          continue;
    }
    video_write_text(screen_offset(win_left + cur_column - 1, win_top + cur_row - 1), text, (uint16_t)n, attribute);
    text += n;
    cur_column = (int16_t)(cur_column + n);
    if (cur_column > width()) {
      cur_column = 1;
      line_feed();
    }
  }
  sync_cursor();
}

void con_write_repeat(char c, int count) {
  uint16_t cell = make_cell((uint8_t)c, attribute);
  while (count > 0) {
    int room = width() - cur_column + 1;
    int n = count < room ? count : room;
    video_fill_cells(screen_offset(win_left + cur_column - 1, win_top + cur_row - 1), cell, (uint16_t)n);
    count -= n;
    cur_column = (int16_t)(cur_column + n);
    if (cur_column > width()) {
      cur_column = 1;
      line_feed();
    }
  }
  sync_cursor();
}

void con_write_glyphs(const char* text, int count) {
  int room = width() - cur_column + 1;
  if (count > room) count = room;
  if (count > 0)
    cur_column =
        (int16_t)(cur_column + video_write_text(screen_offset(win_left + cur_column - 1, win_top + cur_row - 1), text,
                                                (uint16_t)count, attribute));
  if (cur_column > width()) cur_column = (int16_t)width();
  sync_cursor();
}

void con_write_field(int column, int row, const char* text, int count, int cells) {
  int w = width();
  if (column < 1 || column > w || row < 1 || row > height()) return;
  if (cells > w - column + 1) cells = w - column + 1;
  if (count < 0) count = 0;
  if (count > cells) count = cells;
  if (cells > 0) {
    uint16_t start = console_run_offset(column, row);
    ConsoleRun run = {start, (uint16_t)(start + 2 * cells), (int16_t)count, text};
    con_write_runs(&run, 1);
  } else {
    cells = 0;
  }
  cur_row = (int16_t)row;
  cur_column = (int16_t)(column + cells > w ? w : column + cells);
  sync_cursor();
}

// One loop over the runs with ES on the screen.
void con_write_runs(const ConsoleRun* runs, int n) {
  static_assert(sizeof(ConsoleRun) == 12 && __builtin_offsetof(ConsoleRun, text) == 8, "ConsoleRun layout");
  if (n <= 0) return;
  uint16_t origin = (uint16_t)(screen_offset(win_left, win_top) * 2);
  uint16_t end = (uint16_t)(uintptr_t)(runs + n);
  uint16_t blank = make_cell(' ', attribute);
  // Two blank cells in EAX: the text loop's LODSB changes only AL.
  uint32_t blanks = (uint32_t)blank << 16 | blank;
  uint16_t bx = (uint16_t)(uintptr_t)runs;
  __asm__ volatile(
      "pushw %%es\n\t"
      "movw %[segment], %%dx\n\t"
      "movw %%dx, %%es\n"
      "1:\n\t"
      "movw (%%bx), %%di\n\t"
      "addw %[origin], %%di\n\t"
      "movw 2(%%bx), %%dx\n\t"
      "addw %[origin], %%dx\n\t"
      "movw 4(%%bx), %%cx\n\t"
      "movw 8(%%bx), %%si\n\t"
      "jcxz 6f\n"
      "8:\n\t"
      "lodsb\n\t"
      "stosw\n\t"
      "testb %%al, %%al\n\t"
      "loopnz 8b\n\t"
      "jnz 6f\n\t"
      "subw $2, %%di\n"
      // The blanks: an odd one, then two a step.
      "6:\n\t"
      "movb $0x20, %%al\n\t"
      "movw %%dx, %%cx\n\t"
      "subw %%di, %%cx\n\t"
      "shrw $2, %%cx\n\t"
      "jnc 10f\n\t"
      "stosw\n"
      "10:\n\t"
      "rep stosl\n\t"
      "addw $12, %%bx\n\t"
      "cmpw %[end], %%bx\n\t"
      "jb 1b\n\t"
      "popw %%es"
      : "+b"(bx), "+a"(blanks)
      : [segment] "i"(SCREEN_SEGMENT), [origin] "m"(origin), [end] "m"(end)
      : "ecx", "edx", "esi", "edi", "cc", "memory");
}

void con_clear() {
  uint16_t cells[SCREEN_COLUMNS];
  uint16_t w = (uint16_t)width();
  for (int i = 0; i < w; ++i) cells[i] = make_cell(' ', attribute);
  for (int r = win_top; r <= win_bottom; ++r) video_write_cells(screen_offset(win_left, r), cells, w);
  cur_column = 1;
  cur_row = 1;
  sync_cursor();
}

void con_put_cell(int screen_column, int screen_row, uint8_t character, uint8_t attr) {
  uint16_t cell = make_cell(character, attr);
  video_write_cells(screen_offset(screen_column, screen_row), &cell, 1);
}

void con_save_rect(int left, int top, int right, int bottom, uint16_t* cells) {
  uint16_t w = (uint16_t)(right - left + 1);
  for (int r = top; r <= bottom; ++r, cells += w) video_read_cells(screen_offset(left, r), cells, w);
}

void con_restore_rect(int left, int top, int right, int bottom, const uint16_t* cells) {
  uint16_t w = (uint16_t)(right - left + 1);
  for (int r = top; r <= bottom; ++r, cells += w) video_write_cells(screen_offset(left, r), cells, w);
}
