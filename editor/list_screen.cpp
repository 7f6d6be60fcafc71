#include "editor/list_screen.h"

#include <dos.h>
#include <string.h>

#include "dialer/number_groups.h"
#include "editor/book.h"
#include "editor/config_form.h"
#include "editor/contact_form.h"
#include "textui/keys.h"
#include "textui/message_box.h"
#include "textui/text_field.h"
#include "textui/window.h"

enum {
  LIST_ROWS = 19,
  FIRST_LIST_ROW = 3,
  ROW_CELLS = 77,
  HELP_ROW = 22,
  NAME_COLUMN = 1,  // offsets in a row's text
  NAME_CELLS = 27,
  COMPANY_COLUMN = 29,
  COMPANY_CELLS = 23,
  NUMBER_COLUMN = 53,
  ROW_ATTRIBUTE = 0x1E,      // yellow on blue
  CHOSEN_ATTRIBUTE = 0x30,   // black on cyan
  LABEL_ATTRIBUTE = 0x1B     // light cyan on blue
};

static const char msg_delete[] = "Delete contact? (Y/N)";
static const char msg_unchanged[] = "Can't write the book: nothing was changed. Press ";
static const char msg_damaged[] = "Write failed, undo too: run qvnbook check. Press ";
static const char msg_unsound[] = "The book is unsound: run qvnbook check. Press ";
static const char msg_read_only[] = "The book is read-only. Press ";
static const char key_help[] = "Enter=Edit  Ins=Add  Del=Delete  Tab=Order  F9=Setup  Esc=Quit";

// The page of rows shown: each row's index entry and its text, in a DOS
// memory block (the program's 64 KiB has no room for them).
enum {
  ENTRY_BYTES = sizeof(IndexEntry),
  TEXT_BYTES = ROW_CELLS + 1,
  TEXTS_AT = LIST_ROWS * ENTRY_BYTES,
  PAGE_BYTES = TEXTS_AT + LIST_ROWS * TEXT_BYTES
};

static int order;
// The contact being added or edited.
static ContactRecord edited;
static uint16_t page_segment;
static int page_count;
static int chosen;

bool list_screen_init() {
  page_segment = dos_alloc((PAGE_BYTES + 15) / 16, 0);
  return page_segment != 0;
}

static uint16_t near_offset(const void* p) { return (uint16_t)(uintptr_t)p; }

static void get_entry(int i, IndexEntry* e) {
  far_copy(data_segment(), near_offset(e), page_segment, (uint16_t)(i * ENTRY_BYTES), ENTRY_BYTES);
}

static void put_entry(int i, const IndexEntry* e) {
  far_copy(page_segment, (uint16_t)(i * ENTRY_BYTES), data_segment(), near_offset(e), ENTRY_BYTES);
}

static void put_row_text(int i, const char* text) {
  far_copy(page_segment, (uint16_t)(TEXTS_AT + i * TEXT_BYTES), data_segment(), near_offset(text), TEXT_BYTES);
}

// Rows from..from+count-1 move to to..to+count-1, entries and texts.
static void move_rows(int to, int from, int count) {
  if (count <= 0) return;
  far_copy(page_segment, (uint16_t)(to * ENTRY_BYTES), page_segment, (uint16_t)(from * ENTRY_BYTES),
           (uint16_t)(count * ENTRY_BYTES));
  far_copy(page_segment, (uint16_t)(TEXTS_AT + to * TEXT_BYTES), page_segment, (uint16_t)(TEXTS_AT + from * TEXT_BYTES),
           (uint16_t)(count * TEXT_BYTES));
}

static IndexHandle* index_now() { return &book_index[order]; }

static void put_text(char* row, int column, const char* text, int width, int cells) {
  for (int i = 0; i < cells && i < width && text[i] != '\0'; ++i) row[column + i] = text[i];
}

static int text_end(const char* text, int width) {
  const void* nul = memchr(text, '\0', (size_t)width);
  int n = nul ? (int)((const char*)nul - text) : width;
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

// A row: the name as the dialer composes it (first part, a blank, second
// part), the company, and the first number's groups.
static void compose_row(const ContactRecord* r, char* row) {
  memset(row, ' ', ROW_CELLS);
  row[ROW_CELLS] = '\0';
  char name[sizeof r->name1 + sizeof r->name2 + 1];
  int n1 = text_end(r->name1, sizeof r->name1);
  memcpy(name, r->name1, (size_t)n1);
  int n = n1;
  int n2 = text_end(r->name2, sizeof r->name2);
  const char* second = r->name2;
  while (n2 > 0 && *second == ' ') {
    ++second;
    --n2;
  }
  if (n > 0 && n2 > 0) name[n++] = ' ';
  memcpy(name + n, second, (size_t)n2);
  n += n2;
  put_text(row, NAME_COLUMN, name, n, NAME_CELLS);
  put_text(row, COMPANY_COLUMN, r->company, text_end(r->company, sizeof r->company), COMPANY_CELLS);
  char field[NUMBER_FIELD_CHARS], groups[NUMBER_TEXT_MAX + 1];
  int length = text_end(r->number[0], NUMBER_FIELD_CHARS);
  memset(field, ' ', sizeof field);
  memcpy(field, r->number[0], (size_t)length);
  put_text(row, NUMBER_COLUMN, groups, number_groups_text(field, groups), NUMBER_TEXT_MAX);
}

// Row i shows entry: its contact is read and its text made.
static void set_row(int i, const IndexEntry* entry) {
  ContactRecord r;
  char text[TEXT_BYTES];
  if (!book_read_contact(entry->data, &r)) memset(&r, 0, sizeof r);
  compose_row(&r, text);
  put_entry(i, entry);
  put_row_text(i, text);
}

static void draw_row(int i) {
  char text[TEXT_BYTES];
  far_copy(data_segment(), near_offset(text), page_segment, (uint16_t)(TEXTS_AT + i * TEXT_BYTES), TEXT_BYTES);
  con_set_attribute(i == chosen ? CHOSEN_ATTRIBUTE : ROW_ATTRIBUTE);
  con_write_field(1, FIRST_LIST_ROW + i, text, ROW_CELLS, ROW_CELLS);
}

static void draw_list() {
  for (int i = 0; i < LIST_ROWS; ++i) {
    if (i < page_count) {
      draw_row(i);
    } else {
      con_set_attribute(ROW_ATTRIBUTE);
      con_write_field(1, FIRST_LIST_ROW + i, i == 0 ? " No contacts: Ins adds one" : "", ROW_CELLS, ROW_CELLS);
    }
  }
}

static void draw_heading() {
  con_set_attribute(LABEL_ATTRIBUTE);
  con_write_field(1, 1, " Quorvane Address Book", 50, 50);
  con_write_field(51, 1, order == BOOK_BY_NAME ? "in name order" : "in company order", 27, 27);
  char row[ROW_CELLS + 1];
  memset(row, ' ', ROW_CELLS);
  row[ROW_CELLS] = '\0';
  put_text(row, NAME_COLUMN, "Name", 4, 4);
  put_text(row, COMPANY_COLUMN, "Company", 7, 7);
  put_text(row, NUMBER_COLUMN, "Number", 6, 6);
  con_write_field(1, 2, row, ROW_CELLS, ROW_CELLS);
  con_write_field(1, HELP_ROW, key_help, ROW_CELLS, ROW_CELLS);
}

// The page around target, which goes on row want (or as near it as the
// book allows, so that the page is full when the book has enough contacts).
// Without target, or when it is no longer there, the page starts at the
// first contact.
static void build_page(const IndexEntry* target, int want) {
  IndexHandle* h = index_now();
  IndexEntry t, e;
  page_count = 0;
  chosen = 0;
  if (want > LIST_ROWS - 1) want = LIST_ROWS - 1;
  if (want < 0) want = 0;
  bool found = false;
  if (target) {
    t = *target;
    found = index_locate(&t, h) == INDEX_OK;
  }
  if (!found) {
    index_before_first(h);
    if (index_next(&t, h) == INDEX_END) return;
    want = 0;
  }
  int before = 0;
  while (before < want && index_prev(&e, h) == INDEX_OK) set_row(want - 1 - before++, &e);
  move_rows(0, want - before, before);
  set_row(before, &t);
  chosen = before;
  page_count = before + 1;
  e = t;
  index_locate(&e, h);
  while (page_count < LIST_ROWS && index_next(&e, h) == INDEX_OK) set_row(page_count++, &e);
  if (page_count < LIST_ROWS && before == want) {
    get_entry(0, &e);
    index_locate(&e, h);
    while (page_count < LIST_ROWS && index_prev(&e, h) == INDEX_OK) {
      move_rows(1, 0, page_count);
      set_row(0, &e);
      ++page_count;
      ++chosen;
    }
  }
}

static void scroll_down() {
  if (chosen + 1 < page_count) {
    ++chosen;
    draw_row(chosen - 1);
    draw_row(chosen);
    return;
  }
  if (page_count == 0) return;
  IndexEntry e;
  get_entry(page_count - 1, &e);
  IndexHandle* h = index_now();
  index_locate(&e, h);
  if (index_next(&e, h) != INDEX_OK) return;
  if (page_count == LIST_ROWS) {
    move_rows(0, 1, LIST_ROWS - 1);
    --page_count;
  }
  set_row(page_count, &e);
  chosen = page_count++;
  draw_list();
}

static void scroll_up() {
  if (chosen > 0) {
    --chosen;
    draw_row(chosen + 1);
    draw_row(chosen);
    return;
  }
  if (page_count == 0) return;
  IndexEntry e;
  get_entry(0, &e);
  IndexHandle* h = index_now();
  index_locate(&e, h);
  if (index_prev(&e, h) != INDEX_OK) return;
  if (page_count == LIST_ROWS) --page_count;
  move_rows(1, 0, page_count);
  set_row(0, &e);
  ++page_count;
  draw_list();
}

// A page further on or back: the chosen row keeps its place.
static void page_step(bool forward) {
  if (page_count == 0) return;
  IndexEntry e, last;
  get_entry(chosen, &e);
  last = e;
  IndexHandle* h = index_now();
  index_locate(&e, h);
  for (int i = 0; i < LIST_ROWS - 1; ++i) {
    if ((forward ? index_next(&e, h) : index_prev(&e, h)) != INDEX_OK) break;
    last = e;
  }
  build_page(&last, chosen);
  draw_list();
}

static void go_to_end(bool last) {
  IndexEntry e;
  IndexHandle* h = index_now();
  int result = last ? (index_after_last(h), index_prev(&e, h)) : (index_before_first(h), index_next(&e, h));
  build_page(result == INDEX_OK ? &e : 0, last ? LIST_ROWS - 1 : 0);
  draw_list();
}

static void letter_jump(int letter) {
  IndexEntry wanted;
  memset(&wanted, 0, sizeof wanted);
  wanted.key[0] = (char)(letter >= 'a' ? letter - 'a' + 'A' : letter);
  if (index_find_ge(&wanted, index_now()) == INDEX_END) return;
  build_page(&wanted, 0);
  draw_list();
}

// The chosen contact's entry in another order.
static bool entry_in_order(int in_order, IndexEntry* entry) {
  ContactRecord r;
  if (page_count == 0) return false;
  get_entry(chosen, entry);
  if (!book_read_contact(entry->data, &r)) return false;
  book_entry_for(in_order, &r, entry->data, entry);
  return true;
}

static void switch_order() {
  IndexEntry e;
  bool have = entry_in_order(order ^ 1, &e);
  order ^= 1;
  draw_heading();
  build_page(have ? &e : 0, chosen);
  draw_list();
}

// After a change: the alert for a failure, then the page around the
// contact that is to be chosen now.
static void after_change(int result, const IndexEntry* target, int row) {
  if (result == BOOK_UNCHANGED) show_alert(book_read_only ? msg_read_only : msg_unchanged);
  if (result == BOOK_DAMAGED) show_alert(msg_damaged);
  if (result == BOOK_UNSOUND) show_alert(msg_unsound);
  build_page(target, row);
  draw_list();
}

static void add_contact() {
  ContactRecord& r = edited;
  memset(&r, 0, sizeof r);
  if (!edit_contact(&r, true)) return;
  int32_t position;
  int result = book_add(&r, &position);
  IndexEntry e;
  if (result == BOOK_CHANGED) {
    book_entry_for(order, &r, position, &e);
  } else if (page_count > 0) {
    get_entry(chosen, &e);
  }
  after_change(result, result == BOOK_CHANGED || page_count > 0 ? &e : 0, chosen);
}

static void change_contact() {
  if (page_count == 0) return;
  IndexEntry e;
  get_entry(chosen, &e);
  int32_t position = e.data;
  if (!book_read_contact(position, &edited)) {
    show_alert(msg_unsound);
    return;
  }
  ContactRecord& r = edited;
  if (!edit_contact(&r, false)) return;
  int result = book_replace(position, &r);
  if (result == BOOK_CHANGED) book_entry_for(order, &r, position, &e);
  after_change(result, &e, chosen);
}

static void delete_contact() {
  if (page_count == 0 || !ask_yes_no(msg_delete)) return;
  // The contact after it (or else before it) is chosen afterwards.
  IndexEntry gone, next;
  get_entry(chosen, &gone);
  next = gone;
  IndexHandle* h = index_now();
  index_locate(&next, h);
  bool have_next = index_next(&next, h) == INDEX_OK;
  if (!have_next) {
    next = gone;
    index_locate(&next, h);
    have_next = index_prev(&next, h) == INDEX_OK;
  }
  int result = book_remove(gone.data);
  if (result == BOOK_CHANGED)
    after_change(result, have_next ? &next : 0, chosen);
  else
    after_change(result, &gone, chosen);
}

static void change_config() {
  ConfigRecord config;
  book_read_config(&config);
  if (!edit_config(&config)) return;
  int result = book_save_config(&config);
  IndexEntry e;
  if (page_count > 0) get_entry(chosen, &e);
  after_change(result, page_count > 0 ? &e : 0, chosen);
}

void run_list_screen(int start_order) {
  order = start_order;
  draw_heading();
  build_page(0, 0);
  draw_list();
  for (;;) {
    int key = get_key();
    switch (key) {
      case KEY_ESC:
        return;
      case KEY_DOWN:
        scroll_down();
        break;
      case KEY_UP:
        scroll_up();
        break;
      case KEY_PGDN:
        page_step(true);
        break;
      case KEY_PGUP:
        page_step(false);
        break;
      case KEY_HOME:
        go_to_end(false);
        break;
      case KEY_END:
        go_to_end(true);
        break;
      case KEY_TAB:
        switch_order();
        break;
      case KEY_ENTER:
      case KEY_F3:
        change_contact();
        break;
      case KEY_INS:
      case KEY_F2:
        add_contact();
        break;
      case KEY_DEL:
      case KEY_F8:
        delete_contact();
        break;
      case KEY_F9:
        change_config();
        break;
      default:
        if ((key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z')) letter_jump(key);
        break;
    }
  }
}
