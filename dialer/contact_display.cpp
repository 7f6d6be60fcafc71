#include "dialer/contact_display.h"

#include <ctype.h>
#include <dos.h>
#include <string.h>
#include <unistd.h>

#include "dialer/config.h"
#include "dialer/popup.h"
#include "textui/console.h"
#include "textui/message_box.h"

ContactRecord contact_buffer;
char phone_display[CONTACT_NUMBERS][PHONE_DISPLAY_WIDTH + 1];

const ScreenLabel contact_labels[] = {
    {2, 18, "Quorvane Resident Dialer"},
    {4, 2, "Name"},
    {5, 50, "P/P"},
    {6, 2, "#1"},
    {6, 34, "Ext"},
    {7, 2, "#2"},
    {7, 34, "Ext"},
    {8, 2, "#3"},
    {8, 34, "Ext"},
    {9, 2, "#4"},
    {9, 34, "Ext"},
    {11, 26, "NOTES"},
    {0, 0, 0},
};

enum {
  NAME_ROW = 4,
  NAME_COLUMN = 8,
  NAME_CELLS = 45,  // columns 8-52
  COMPANY_COLUMN = 11,
  COMPANY_CELLS = 45,             // columns 11-55
  COMPANY_ORDER_NAME_CELLS = 48,  // columns 8-55
  CAPTION_COLUMN = 2,
  CAPTION_CELLS = 9,  // "Company: " and "Name:    ", columns 2-10
  NUMBER_ROW = 6,
  NUMBER_COLUMN = 8,
  EXTENSION_COLUMN = 38,
  EXTENSION_CELLS = 10,  // extension (4), a blank, short text (5): columns 38-47
  LETTERS_COLUMN = 50,
  NOTES_ROW = 12,
  NOTES_LINES = 3,
  NOTES_CELLS = 48,  // columns 1-48; a line holds at most 47 characters
  NAME_TEXT_MAX = 14 + 1 + 33,
  COMPANY_TEXT_MAX = 210
};

// White space as isspace has it in the C locale, without the call: the
// redraw tests every character of the name, company and numbers.
static inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The redraw measures, copies and tests a dozen short fields a key: each is
// one string instruction inline (ES is DS, as everywhere in the tiny model),
// where a call would cost as much as the field.

// The address where a scan of count bytes from p for c stopped: the first
// byte that is c (REPNE) or is not c (REPE), or p + count when none was.
static inline const char* scan_bytes(const char* p, uint16_t count, char c, bool equal, bool* stopped) {
  uint16_t di = (uint16_t)(uintptr_t)p, cx = count;
  uint8_t hit;
  if (equal)
    __asm__("repne scasb\n\tsete %[hit]"
            : "+D"(di), "+c"(cx), [hit] "=qm"(hit)
            : "a"((uint8_t)c), "m"(*(const char(*)[COMPANY_TEXT_MAX + 1])p)
            : "cc");
  else
    __asm__("repe scasb\n\tsetne %[hit]"
            : "+D"(di), "+c"(cx), [hit] "=qm"(hit)
            : "a"((uint8_t)c), "m"(*(const char(*)[COMPANY_TEXT_MAX + 1])p)
            : "cc");
  *stopped = count != 0 && hit;
  return (const char*)(uintptr_t)(*stopped ? di - 1 : di);
}

static inline void copy_bytes(char* to, const char* from, uint16_t count) {
  uint16_t di = (uint16_t)(uintptr_t)to, si = (uint16_t)(uintptr_t)from, cx = count;
  __asm__ volatile("rep movsb" : "+D"(di), "+S"(si), "+c"(cx) : : "memory");
}

// Four bytes a step, then the rest.
static inline void fill_bytes(char* to, char c, uint16_t count) {
  uint16_t di = (uint16_t)(uintptr_t)to, cx = (uint16_t)(count >> 2), rest = (uint16_t)(count & 3);
  __asm__ volatile("rep stosl\n\tmovw %[rest], %%cx\n\trep stosb"
                   : "+D"(di), "+c"(cx)
                   : "a"((uint8_t)c * 0x01010101u), [rest] "r"(rest)
                   : "memory");
}

// Whether the first `limit` characters of text, or those up to a NUL, are all
// white space. Fields are padded with blanks: the blanks are passed with one
// scan, and only what follows them is looked at one by one.
static bool is_blank_within(const char* text, int limit) {
  bool stopped;
  const char* p = scan_bytes(text, (uint16_t)limit, ' ', false, &stopped);
  if (!stopped) return true;
  for (const char* end = text + limit; p < end && *p; ++p)
    if (!is_space(*p)) return false;
  return true;
}

bool is_blank(const char* text) {
  for (; *text; ++text)
    if (!is_space(*text)) return false;
  return true;
}

// The length of a text field that may lack its NUL, at most limit.
static inline int text_length(const char* field, int limit) {
  bool stopped;
  return (int)(scan_bytes(field, (uint16_t)limit, '\0', true, &stopped) - field);
}

// Copies a text field that may lack its NUL, at most limit characters; gives
// the length copied.
static int copy_text(char* to, const char* field, int limit) {
  int n = text_length(field, limit);
  copy_bytes(to, field, (uint16_t)n);
  to[n] = '\0';
  return n;
}

// The first name part without its trailing blanks, a blank, the second part.
static void compose_name(char* text) {
  int n = copy_text(text, contact_buffer.name1, sizeof contact_buffer.name1 - 1);
  while (n > 0 && is_space(text[n - 1])) --n;
  text[n++] = ' ';
  copy_text(text + n, contact_buffer.name2, sizeof contact_buffer.name2 - 1);
}

// The fields of one redraw, written by one call in yellow. Their places are
// fixed (only the name line's depends on the name order) and lie inside the
// pop-up window; a redraw sets what each shows.
enum { CONTACT_FIELDS = 1 + 3 * CONTACT_NUMBERS + NOTES_LINES, FIRST_NUMBER_RUN = 1, FIRST_NOTES_RUN = 1 + 3 * CONTACT_NUMBERS };

static constexpr ConsoleRun run_at(int column, int row, int cells) {
  return {console_run_offset(column, row), (uint16_t)(console_run_offset(column, row) + 2 * cells), 0, 0};
}

static ConsoleRun contact_runs[CONTACT_FIELDS] = {
    run_at(NAME_COLUMN, NAME_ROW, NAME_CELLS),
#define NUMBER_RUNS(i)                                                  \
  run_at(NUMBER_COLUMN, NUMBER_ROW + i, PHONE_DISPLAY_WIDTH),           \
      run_at(EXTENSION_COLUMN, NUMBER_ROW + i, EXTENSION_CELLS),        \
      run_at(LETTERS_COLUMN, NUMBER_ROW + i, 3)
    NUMBER_RUNS(0), NUMBER_RUNS(1), NUMBER_RUNS(2), NUMBER_RUNS(3),
#undef NUMBER_RUNS
    run_at(1, NOTES_ROW, NOTES_CELLS), run_at(1, NOTES_ROW + 1, NOTES_CELLS), run_at(1, NOTES_ROW + 2, NOTES_CELLS),
};
static_assert(CONTACT_NUMBERS == 4, "a row of runs for each number");

static void set_run(ConsoleRun* run, const char* text, int count) {
  run->count = (int16_t)count;
  run->text = text;
}

// The name line's run, whose place depends on what it shows.
static void set_name_run(int column, const char* text, int cells) {
  contact_runs[0] = run_at(column, NAME_ROW, cells);
  set_run(&contact_runs[0], text, cells);
}

static void write_caption(const char* caption) {
  con_set_foreground(COLOUR_LIGHT_CYAN);
  con_write_field(CAPTION_COLUMN, NAME_ROW, caption, CAPTION_CELLS, CAPTION_CELLS);
  con_set_foreground(COLOUR_YELLOW);
}

// name holds at least NAME_TEXT_MAX + 1 bytes and must outlive the redraw.
static void show_name_line(char* name) {
  compose_name(name);
  // The company is a text within its field: read where it lies.
  const char* company = contact_buffer.company;
  bool company_blank = is_blank_within(company, COMPANY_TEXT_MAX);

  if (name_order) {
    const char* text = name;
    if (is_blank(name)) text = company_blank ? "<blank>" : company;
    set_name_run(NAME_COLUMN, text, NAME_CELLS);
    return;
  }

  if (!company_blank) {
    write_caption("Company: ");
    set_name_run(COMPANY_COLUMN, company, COMPANY_CELLS);
  } else if (!is_blank(name)) {
    write_caption("Name:    ");
    set_name_run(NAME_COLUMN, name, COMPANY_ORDER_NAME_CELLS);
  } else {
    // Over the caption cells and the whole line, so that no part of a
    // former "Company: " or name stays beside it.
    set_name_run(CAPTION_COLUMN, "<blank>", CAPTION_CELLS + COMPANY_CELLS);
  }
}

// Which display texts format_phone left all blank: they are drawn as blank
// cells without reading them.
static bool phone_blank[CONTACT_NUMBERS];

// Copies the non-blank characters of field from its position from up to to
// (1-based, to may be below from) backwards, ending before out; gives where
// the copy ended.
static inline char* copy_back(char* out, const char* field, int16_t from, int16_t to) {
  for (const char* p = field + to - 1, *first = field + from - 1; p >= first; --p)
    if (*p != ' ') *--out = *p;
  return out;
}

// Whether the 21 positions of a number field are all blanks, as an unused
// number is stored: five double words and a byte, without a call.
static inline bool all_blanks(const char* field) {
  static_assert(CONTACT_NUMBER_CHARS == 21, "five double words and a byte");
  typedef uint32_t __attribute__((may_alias, aligned(1))) UnalignedWord;
  const UnalignedWord* w = reinterpret_cast<const UnalignedWord*>(field);
  const uint32_t blanks = 0x20202020u;
  return w[0] == blanks && w[1] == blanks && w[2] == blanks && w[3] == blanks && w[4] == blanks && field[20] == ' ';
}

void format_phone() {
  for (int16_t i = 0; i < CONTACT_NUMBERS; ++i) {
    // Positions 1-21 of the field; a NUL before position 22 ends the number
    // and the positions after it count as blanks. A blank number is drawn
    // as blank cells, so its display is left as it was.
    const char* field = contact_buffer.number[i];
    phone_blank[i] = all_blanks(field) || is_blank_within(field, CONTACT_NUMBER_CHARS);
    if (phone_blank[i]) continue;
    char* display = phone_display[i];
    fill_bytes(display, ' ', PHONE_DISPLAY_WIDTH);
    display[PHONE_DISPLAY_WIDTH] = '\0';

    int16_t end = (int16_t)text_length(field, CONTACT_NUMBER_CHARS);  // positions after it are blanks
    while (end > 0 && field[end - 1] == ' ') --end;
    int16_t trailing = (int16_t)(CONTACT_NUMBER_CHARS - end);
    int16_t dash_after = (trailing == 2 || trailing == 3) ? 3 : 4;

    char* out = display + PHONE_DISPLAY_WIDTH;  // the next cell to fill is out - 1
    int16_t copied = 0;
    for (const char* p = field + end - 1; p >= field + 14; --p) {
      if (*p == ' ') continue;
      *--out = *p;
      if (++copied == dash_after) *--out = '-';
    }
    // One blank before every group.
    out = copy_back(out - 1, field, 9, end < 14 ? end : 14);
    out = copy_back(out - 1, field, 4, end < 8 ? end : 8);
    copy_back(out - 1, field, 1, end < 3 ? end : 3);
  }
}

// The two letters around their slash, for each number.
static char letters[CONTACT_NUMBERS][4] = {" / ", " / ", " / ", " / "};

// extension must outlive the redraw.
static void show_numbers(char (*extension)[EXTENSION_CELLS + 1]) {
  format_phone();
  ConsoleRun* run = &contact_runs[FIRST_NUMBER_RUN];
  for (int i = 0; i < CONTACT_NUMBERS; ++i, run += 3) {
    set_run(&run[0], phone_display[i], phone_blank[i] ? 0 : PHONE_DISPLAY_WIDTH);

    // With neither an extension nor a short text the field is all blanks.
    if (contact_buffer.ext[i][0] == 0 && contact_buffer.label[i][0] == 0) {
      set_run(&run[1], extension[i], 0);
    } else {
      int n = copy_text(extension[i], contact_buffer.ext[i], sizeof contact_buffer.ext[i] - 1);
      extension[i][n++] = ' ';
      copy_text(extension[i] + n, contact_buffer.label[i], sizeof contact_buffer.label[i] - 1);
      set_run(&run[1], extension[i], EXTENSION_CELLS);
    }

    letters[i][0] = contact_buffer.pre[i][0] ? contact_buffer.pre[i][0] : ' ';
    letters[i][2] = contact_buffer.post[i][0] ? contact_buffer.post[i][0] : ' ';
    set_run(&run[2], letters[i], 3);
  }
}

// Lays the notes out on three lines of 48 cells, wrapping at word boundaries:
// a word that would reach column 48 moves whole to the next line, leaving
// blanks where it began. A word that fills a whole line is broken at its end,
// and text that would need a fourth line is cut, since row 15 holds the key
// help. All three lines are written, so nothing of a former contact's notes
// stays below shorter ones. Each line is written straight from the notes.
static void show_notes() {
  const char* notes = contact_buffer.notes;
  int length = text_length(notes, sizeof contact_buffer.notes - 1);  // the field may lack its NUL
  const int line_chars = NOTES_CELLS - 1;  // a 47th character moves the last word on

  int at = 0;
  for (int line = 0; line < NOTES_LINES; ++line) {
    int shown;  // characters of the notes on this line
    int next;   // where the next line starts
    if (length - at < line_chars) {
      shown = length - at;
      next = length;
    } else {
      int blank = line_chars - 1;
      while (blank >= 0 && notes[at + blank] != ' ') --blank;
      if (blank < 0) {
        shown = line_chars;
        next = at + line_chars;
      } else {
        shown = blank;
        next = at + blank + 1;
      }
    }
    set_run(&contact_runs[FIRST_NOTES_RUN + line], notes + at, shown);
    at = next;
  }
}

static const char msg_unreadable[] = "Can't read this contact. Press ";

// An entry that points past the end of QUORV.DAT, or a record cut short,
// must not leave the contact shown before (or part of it) on the screen and
// in contact_buffer, where dialling takes its numbers from: the user is told,
// and the contact shows empty.
static bool read_contact(int32_t position) {
  if (dos_read_at(record_file, position, &contact_buffer, sizeof contact_buffer) == (int)sizeof contact_buffer)
    return true;
  memset(&contact_buffer, 0, sizeof contact_buffer);
  return false;
}

void show_contact(const IndexEntry* entry) {
  if (!read_contact(entry->data)) show_alert(msg_unreadable);
  con_set_foreground(COLOUR_YELLOW);
  // The runs point into these until the runs are written.
  char name[NAME_TEXT_MAX + 1];
  char extension[CONTACT_NUMBERS][EXTENSION_CELLS + 1];
  show_name_line(name);
  show_numbers(extension);
  show_notes();
  con_write_runs(contact_runs, CONTACT_FIELDS);
  // After the last field, as a redraw field by field leaves it.
  con_goto(1 + NOTES_CELLS, NOTES_ROW + NOTES_LINES - 1);
}
