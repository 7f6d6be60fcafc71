// The hardware cursor of display page 0, through the video BIOS.
#ifndef QVN_TEXTUI_CURSOR_H
#define QVN_TEXTUI_CURSOR_H

// Remembers the cursor's position and shape (start and end scan line).
void save_cursor();
// Sets the remembered position, then the remembered shape.
void restore_cursor();
// Sets the cursor-off bit (20h) of the start line, keeping the shape.
void hide_cursor();
// Clears the start line to 0 (cursor-off bit included): a visible block.
void show_cursor();

#endif
