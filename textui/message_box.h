// Message boxes on rows 11 to 14, centred on the text: an alert that waits for
// any key and a question that waits for Y or N.
#ifndef QVN_TEXTUI_MESSAGE_BOX_H
#define QVN_TEXTUI_MESSAGE_BOX_H

// Shows text (at most 73 characters) in a box of the given colours and waits;
// true only when a yes-no box is answered with Y or y.
bool message_box(const char* text, int foreground, int background, bool yes_no);
// Yellow on red, with a beep; ends on any key.
void show_alert(const char* text);
// Yellow on black; waits for Y, y, N or n.
bool ask_yes_no(const char* text);

#endif
