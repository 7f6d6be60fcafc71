// Whole screens kept in DOS memory above the program, where the editor's
// 64 KiB has no room for them: the user's screen while the editor runs, the
// list under a form, and the screen during a change (which the index
// library's report of a failed write would otherwise spoil). A window kept
// this way costs no heap; message boxes still open as ordinary windows.
#ifndef QVN_EDITOR_SCREEN_KEEP_H
#define QVN_EDITOR_SCREEN_KEEP_H

enum { KEEP_USER_SCREEN = 0, KEEP_UNDER_FORM = 1, KEEP_DURING_CHANGE = 2, KEEP_SCREENS = 3 };

// Takes the memory; false when DOS has none.
bool screen_keep_init();
void screen_keep(int slot);
void screen_put_back(int slot);

// A framed window (as open_window draws it) over a kept screen, and back:
// the console's text window, colours and cursor come back as they were.
void open_kept_window(int left, int top, int right, int bottom, int foreground, int background);
void close_kept_window();

#endif
