// One activation of the dialer: the configuration is read, the data files
// are opened, the contacts are browsed in the pop-up window, and everything
// is closed and the screen and the cursor are put back.
#ifndef QVN_DIALER_POPUP_H
#define QVN_DIALER_POPUP_H

#include "btree/index.h"

enum {
  EXT_DAT = 0,
  EXT_CFG = 1,
  EXT_CDX = 2,
  EXT_IDX = 3,
  EXT_LOG = 4
};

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
// Ends a pop-up that the index library's fatal report left: waits for a key
// so the report can be read, lets go of the index and closes the window and
// every file, as the end of run_popup does.
void abandon_popup();
void show_key_help();

#endif
