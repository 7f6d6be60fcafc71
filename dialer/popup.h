// One activation of the dialer: the configuration is read, the data files
// are opened, the contacts are browsed in the pop-up window, and everything
// is closed and the screen and the cursor are put back.
#ifndef QVN_DIALER_POPUP_H
#define QVN_DIALER_POPUP_H

#include "btree/index.h"

enum { EXT_DAT = 0, EXT_CFG = 1, EXT_CDX = 2, EXT_IDX = 3, EXT_LOG = 4 };

// The data directory followed by "QUORV.   ", whose last three characters
// take the extension of the file wanted.
extern char data_path[];
// Open handles of the pop-up; -1 when closed (log_file: 0 when closed).
extern int record_file;
extern int log_file;

void run_popup();
// Reads the configuration and opens the data files; false after it has shown
// its message and closed the window and every file it had opened.
bool open_data_files();
// Closes the pop-up window and the open data files and puts the cursor back.
void close_data_files();
void set_extension(int index);
// A pop-up under the loader that the index library's fatal report ends:
// keep_screen_for_report runs before the report; abandon_popup after it
// waits for a key so that the report can be read, puts the screen back, lets
// go of the index and closes the windows and every file as run_popup does.
void keep_screen_for_report();
void abandon_popup();
void show_key_help();

#endif
