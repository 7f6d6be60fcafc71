// VIEW.COM: a small text viewer, the program at hand to pop the dialer up
// over in the main job. VIEW FILE shows FILE a screenful at a time; any key
// shows the next one, Esc ends.
#include <dos.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

enum { LINES_PER_PAGE = 23, KEY_ESC = 0x1B };

static int wait_key() {
  union REGS r;
  r.h.ah = 0x00;
  int86(0x16, &r, &r);
  return r.h.al;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    printf("usage: VIEW FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY | O_BINARY);
  if (fd < 0) {
    printf("VIEW: cannot open %s\n", argv[1]);
    return 1;
  }
  char buffer[512];
  int lines = 0;
  for (;;) {
    int n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) {
      if (buffer[i] == '\r') continue;
      if (buffer[i] == '\n') {
        printf("\n");
        if (++lines == LINES_PER_PAGE) {
          printf("-- more: any key, Esc ends --");
          int key = wait_key();
          printf("\r                             \r");
          if (key == KEY_ESC) {
            close(fd);
            return 0;
          }
          lines = 0;
        }
      } else {
        printf("%c", buffer[i]);
      }
    }
  }
  close(fd);
  printf("-- end: any key --");
  wait_key();
  printf("\n");
  return 0;
}
