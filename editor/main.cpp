// QVNEDIT, the address-book editor for DOS. It works on the book in the
// folder named on its command line, else in the folder named by QVNK (as the
// dialer finds it), else in the current folder; a folder without a book is
// offered an empty one. The list screen then browses and changes the
// contacts until Esc; the screen and the cursor come back as they were.
#include <dos.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "editor/book.h"
#include "editor/list_screen.h"
#include "editor/screen_keep.h"
#include "textui/cursor.h"
#include "textui/message_box.h"
#include "textui/window.h"

enum { CTRL_C_INT = 0x23, EXIT_FAILED = 1 };

// Ctrl-C in the middle of a change would end the program with the book
// half written; DOS goes on when the handler returns.
static void ignore_ctrl_c(InterruptFrame*) {}
DOS_INTERRUPT_HANDLER(ctrl_c_entry, ignore_ctrl_c, 96);

// A file error outside a change (a damaged index while browsing) ends the
// program after the index library's report: the windows go first, so that
// the report stands below the user's screen.
static void clear_for_index_report() {
  while (window_depth() > 1) close_window();
  screen_put_back(KEEP_USER_SCREEN);
  restore_cursor();
}

static const char* book_folder(int argc, char** argv) {
  if (argc > 1) return argv[1];
  const char* qvnk = getenv("QVNK");
  if (!qvnk) return "";
  // Set but empty names the root of the current drive, as for the dialer.
  return qvnk[0] == '\0' ? "\\" : qvnk;
}

static bool open_or_create() {
  static char message[48];
  switch (book_open()) {
    case BOOK_OPENED:
      return true;
    case BOOK_MISSING:
      if (!ask_yes_no("No address book here. Create an empty one?")) return false;
      if (book_create()) return true;
      show_alert("Can't create the book here. Press ");
      return false;
    case BOOK_INCOMPLETE:
      strcpy(message, "Can't find ");
      strcat(message, book_missing_file);
      strcat(message, ". Press ");
      show_alert(message);
      return false;
    default:
      show_alert("Not enough memory. Press ");
      return false;
  }
}

// The order the book's settings name; the record is read in a frame of its
// own, so that it does not stay on the stack while the editor runs.
[[gnu::noinline]] static int browse_order() {
  ConfigRecord config;
  book_read_config(&config);
  return config.order[0] == 'C' ? BOOK_BY_COMPANY : BOOK_BY_NAME;
}

int main(int argc, char** argv) {
  setvect(CTRL_C_INT, far_of(ctrl_c_entry));
  if (!book_set_folder(book_folder(argc, argv))) {
    puts("QVNEDIT: the folder's name is too long");
    return EXIT_FAILED;
  }
  if (!screen_keep_init() || !list_screen_init()) {
    puts("QVNEDIT: not enough memory");
    return EXIT_FAILED;
  }
  save_cursor();
  hide_cursor();
  // The user's screen is kept outside the program, and the list screen is
  // the plain screen that the forms and boxes open over.
  TextWindowState user_state;
  con_get_state(&user_state);
  screen_keep(KEEP_USER_SCREEN);
  open_kept_window(1, 1, 79, 24, COLOUR_LIGHT_CYAN, COLOUR_BLUE);
  index_before_report = clear_for_index_report;
  bool opened = open_or_create();
  if (opened) {
    run_list_screen(browse_order());
    book_close();
  }
  screen_put_back(KEEP_USER_SCREEN);
  con_set_state(&user_state);
  restore_cursor();
  return opened ? 0 : EXIT_FAILED;
}
