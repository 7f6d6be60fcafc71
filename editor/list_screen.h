// The list screen: the book's contacts one a row, in name or company order,
// and the keys that browse and change them.
#ifndef QVN_EDITOR_LIST_SCREEN_H
#define QVN_EDITOR_LIST_SCREEN_H

// Takes the DOS memory that holds the page of rows; false when there is none.
bool list_screen_init();
// Runs the screen on the open book (order BOOK_BY_NAME or BOOK_BY_COMPANY)
// until Esc. The caller has opened the screen's window.
void run_list_screen(int order);

#endif
