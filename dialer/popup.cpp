#include "dialer/popup.h"

#include <dos.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dialer/config.h"
#include "dialer/contact_display.h"
#include "dialer/dial_flow.h"
#include "dialer/resident_link.h"
#include "textui/cursor.h"
#include "textui/keys.h"
#include "textui/message_box.h"
#include "textui/window.h"

enum {
  // Longer than any DOS path; a QVNK that does not fit cannot name a
  // directory DOS could open, and the pop-up reports the configuration
  // missing.
  DATA_PATH_SIZE = 128,
  POPUP_LEFT = 10,
  POPUP_TOP = 4,
  POPUP_RIGHT = 67,
  POPUP_BOTTOM = 20
};

static const char file_template[] = "QUORV.   ";
static const char* const extensions[] = {"DAT", "CFG", "CDX", "IDX", "LOG"};

static const char msg_no_config[] = "Can't find QUORV.CFG file. Unloading.. Press ";
static const char msg_no_data[] = "Can't find data files. Unloading. ..Press";
static const char msg_no_records[] = "No Records Present -- Press ";
static const char msg_unload[] = "Unload Dialer?";
static const char key_help[] = "F2=Dial    F4=Manual    F10=Unload    Esc=Quit";

char data_path[DATA_PATH_SIZE];
static bool data_path_usable;
int record_file = -1;
int log_file;
static int config_file = -1;
static int index_file = -1;
static IndexHandle index_handle;
static IndexHandle* const book_index = &index_handle;
static IndexEntry current_entry;
static ConfigRecord config;
static bool unload_wanted;
static int key;

static void build_data_path() {
  const char* dir = getenv("QVNK");
  data_path[0] = '\0';
  data_path_usable = true;
  if (dir) {
    size_t n = strlen(dir);
    bool slash = n > 0 && dir[n - 1] == '\\';
    if (n + (slash ? 0 : 1) + sizeof file_template > sizeof data_path) {
      data_path_usable = false;
      return;
    }
    strcpy(data_path, dir);
    if (!slash) strcat(data_path, "\\");
  }
  strcat(data_path, file_template);
}

void set_extension(int index_of_extension) {
  size_t n = strlen(data_path);
  if (n < 3 || index_of_extension < 0 || index_of_extension > EXT_LOG) return;
  strcpy(data_path + n - 3, extensions[index_of_extension]);
}

void show_key_help() { show_status_line(key_help); }

static void close_file(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

void close_data_files() {
  close_window();
  close_file(&config_file);
  close_file(&record_file);
  if (log_file != 0) {
    close(log_file);
    log_file = 0;
  }
  restore_cursor();
}

static bool fail(const char* message) {
  show_alert(message);
  close_data_files();
  return false;
}

bool open_data_files() {
  set_extension(EXT_CFG);
  config_file = data_path_usable ? open(data_path, O_RDONLY | O_TEXT) : -1;
  if (config_file < 0) return fail(msg_no_config);
  load_config(config_file, &config);

  set_extension(EXT_DAT);
  record_file = open(data_path, O_RDONLY | O_BINARY);
  if (record_file < 0) return fail(msg_no_data);

  set_extension(name_order ? EXT_IDX : EXT_CDX);
  index_file = open(data_path, O_RDONLY | O_BINARY);
  if (index_file < 0) return fail(msg_no_data);

  // The dialer never changes the index: a book on read-only media browses.
  index_open_read(data_path, book_index, 1);

  if (log_wanted) {
    set_extension(EXT_LOG);
    int fd = open(data_path, O_WRONLY | O_TEXT | O_APPEND | O_CREAT, S_IWRITE);
    log_file = fd < 0 ? 0 : fd;
  }

  select_port(&config);
  return true;
}

static void first_letter_jump(int letter) {
  IndexEntry wanted;
  memset(&wanted, 0, sizeof wanted);
  wanted.key[0] = (char)(letter >= 'a' ? letter - 'a' + 'A' : letter);
  wanted.key[1] = '\0';
  if (index_find_ge(&wanted, book_index) != INDEX_END) current_entry = wanted;
}

static void act_on_key() {
  switch (key) {
    case KEY_F2:
      dial_contact();
      break;
    case KEY_F4:
      dial_manual();
      break;
    case KEY_F5:
    case KEY_F10:
      if (ask_yes_no(msg_unload)) {
        unload_wanted = true;
        key = KEY_ESC;
      }
      break;
    case KEY_HOME:
      index_before_first(book_index);
      index_next(&current_entry, book_index);
      break;
    case KEY_END:
      index_after_last(book_index);
      index_prev(&current_entry, book_index);
      break;
    case KEY_UP:
    case KEY_PGUP:
      index_prev(&current_entry, book_index);
      break;
    case KEY_DOWN:
    case KEY_PGDN:
      index_next(&current_entry, book_index);
      break;
    default:
      if ((key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z')) first_letter_jump(key);
      // Every other key: only the redraw.
      break;
  }
}

void run_popup() {
  unload_wanted = false;
  key = 0;
  log_file = 0;
  build_data_path();

  save_cursor();
  hide_cursor();
  int depth_before = window_depth();
  open_window(POPUP_LEFT, POPUP_TOP, POPUP_RIGHT, POPUP_BOTTOM, COLOUR_LIGHT_CYAN, COLOUR_BLUE);
  if (window_depth() == depth_before) {
    // Without the saved cells the screen could not be put back.
    restore_cursor();
    return;
  }

  if (!open_data_files()) {
    unload_wanted = true;
  } else {
    index_before_first(book_index);
    if (index_next(&current_entry, book_index) == INDEX_END) {
      show_alert(msg_no_records);
    } else {
      draw_labels(contact_labels);
      show_contact(&current_entry);
      show_key_help();
      while (key != KEY_ESC) {
        key = get_key();
        act_on_key();
        // The window closes right after Esc: a redraw then would show
        // nothing, and an unreadable contact would ask for one more key.
        if (key != KEY_ESC) show_contact(&current_entry);
      }
    }
    index_close(book_index);
    close_file(&index_file);
    close_data_files();
  }

  if (unload_wanted) request_unload();
}

// Inside a pop-up under the loader the report is written over the user's
// screen: the whole screen is kept before it and put back once it has been
// read, then the windows close as at the end of run_popup.
// The 4000 bytes come from DOS, not from the small heap that the windows'
// cells fill; under the loader the memory above the dialer is the
// foreground's, which is in the swap medium and read back after the pop-up.
static uint16_t report_segment;

enum { SCREEN_CELLS = 80 * 25, TEXT_SCREEN_SEGMENT = 0xB800 };

static void copy_screen(uint16_t segment, bool keep) {
  if (keep)
    far_copy(segment, 0, TEXT_SCREEN_SEGMENT, 0, SCREEN_CELLS * 2);
  else
    far_copy(TEXT_SCREEN_SEGMENT, 0, segment, 0, SCREEN_CELLS * 2);
}

void keep_screen_for_report() {
  report_segment = dos_alloc(SCREEN_CELLS * 2 / 16, 0);
  if (report_segment) copy_screen(report_segment, true);
}

void abandon_popup() {
  get_key();
  if (report_segment) {
    copy_screen(report_segment, false);
    dos_free(report_segment);
    report_segment = 0;
  }
  index_abandon(book_index);
  close_file(&index_file);
  while (window_depth() > 2) close_window();
  close_data_files();
}
