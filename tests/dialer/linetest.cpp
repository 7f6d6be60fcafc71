// LINETEST: line input and one-field forms on typed keys, for KEYSNAP to
// drive. Each case reads one line or edits one field and writes what came
// back to LINETEST.OUT, one line per case. The command tail picks the cases:
//   A  read_line with room for 3: 5 5 5 bs 6 enter; room for 1: 7 8 enter;
//      room for 5: 1 2 left 3 right
//   B  edit_field over "old": a b esc; edit_form with one field: 4 2 enter
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textui/form.h"
#include "textui/line_input.h"
#include "textui/window.h"

static int out;

static void report(const char* what, const char* text, int count, int key) {
  char line[120];
  snprintf(line, sizeof line, "%s [%s] %d %d\n", what, text, count, key);
  write(out, line, strlen(line));
}

static void read_case(const char* what, int maximum) {
  LineBuffer line;
  line.maximum = (uint8_t)maximum;
  read_line(&line);
  report(what, line.text, line.count, last_key);
}

int main(int argc, char** argv) {
  out = open("LINETEST.OUT", O_WRONLY | O_CREAT | O_TRUNC | O_TEXT, S_IREAD | S_IWRITE);
  if (out < 0 || argc < 2) return 2;
  open_window(10, 4, 67, 20, COLOUR_LIGHT_CYAN, COLOUR_BLUE);
  if (strcmp(argv[1], "A") == 0) {
    read_case("backspace", 4);
    read_case("full", 2);
    read_case("left-right", 6);
  } else {
    char text[6] = "old  ";
    InputField field = {3, 5, 5, text};
    int key = edit_field(&field);
    report("esc", text, (int)strlen(text), key);

    char number[6] = "";
    InputField fields[] = {{5, 5, 5, number}, {0, 0, 0, 0}};
    static const ScreenLabel labels[] = {{5, 1, "No."}, {0, 0, 0}};
    key = edit_form(fields, labels);
    report("form", number, (int)strlen(number), key);
  }
  close_window();
  close(out);
  return 0;
}
