#include "dialer/dial_flow.h"

#include <stdlib.h>
#include <string.h>

#include "dialer/config.h"
#include "dialer/contact_display.h"
#include "dialer/popup.h"
#include "modem/call_log.h"
#include "modem/modem_commands.h"
#include "textui/console.h"
#include "textui/cursor.h"
#include "textui/form.h"
#include "textui/keys.h"
#include "textui/message_box.h"
#include "textui/pc.h"
#include "textui/window.h"

enum {
  MENU_LEFT = 13,
  MENU_TOP = 5,
  MENU_RIGHT = 40,
  MENU_BOTTOM = 18,
  MENU_STRING_COLUMN = 4,
  // Interior columns 4 to 26: a 24-character string shows its first 23.
  MENU_STRING_SHOWN = MENU_RIGHT - MENU_LEFT - 1 - MENU_STRING_COLUMN + 1,
  CALL_LEFT = 32,
  CALL_TOP = 12,
  CALL_RIGHT = 49,
  CALL_BOTTOM = 16,
  MANUAL_WIDTH = 56
};

char dial_string[DIAL_STRING_MAX + 1];

static const char msg_dial_which[] = "Dial #?";
static const char msg_manual[] = "Enter Manual Dial Number";
static const char msg_no_port[] = "No Serial Port 1-4 Configured -- Press ";
static const char msg_not_responding[] = "Modem not responding -- Press ";

static char choice_text[2];
static char manual_text[MANUAL_WIDTH + 1];
static char selection_text[2];

static InputField choice_form[] = {{15, 31, 1, choice_text}, {0, 0, 0, 0}};
static InputField manual_form[] = {{14, 1, MANUAL_WIDTH, manual_text}, {0, 0, 0, 0}};
static InputField selection_form[] = {{12, 18, 1, selection_text}, {0, 0, 0, 0}};

static const ScreenLabel no_labels[] = {{0, 0, 0}};
static const ScreenLabel predial_labels[] = {{1, 8, "PreDial String"},
                                             {3, 2, "A."},
                                             {4, 2, "B."},
                                             {5, 2, "C."},
                                             {6, 2, "D."},
                                             {7, 2, "E."},
                                             {8, 2, "F."},
                                             {9, 2, "G."},
                                             {10, 2, "H."},
                                             {11, 2, "X.- NONE -"},
                                             {12, 7, "Selection?:"},
                                             {0, 0, 0}};
static const ScreenLabel postdial_labels[] = {{1, 7, "PostDial String"},
                                              {3, 2, "I."},
                                              {4, 2, "J."},
                                              {5, 2, "K."},
                                              {6, 2, "L."},
                                              {7, 2, "M."},
                                              {8, 2, "N."},
                                              {9, 2, "O."},
                                              {10, 2, "P."},
                                              {11, 2, "X.- NONE -"},
                                              {12, 7, "Selection?:"},
                                              {0, 0, 0}};

// A port number outside 1-4 selects no port: the call is refused before
// anything is asked, and no port, vector or interrupt controller is touched.
static bool port_selected() {
  if (com_port.io_base != 0) return true;
  show_alert(msg_no_port);
  return false;
}

static void copy_text(char* to, const char* text, int limit) {
  int n = 0;
  while (n < limit && text[n] != '\0') {
    to[n] = text[n];
    ++n;
  }
  to[n] = '\0';
}

// The log's name text: "Manual Entry" for a typed number; in company order
// the contact's company as stored; else the first name part without its
// trailing white space, one blank and the second part. Unlike the contact
// display, the log does not fall back to the other field when one is blank.
static void log_this_call(int manual) {
  char name[sizeof contact_buffer.company + sizeof contact_buffer.name1 + sizeof contact_buffer.name2];
  if (manual) {
    strcpy(name, "Manual Entry");
  } else if (!name_order) {
    copy_text(name, contact_buffer.company, sizeof contact_buffer.company - 1);
  } else {
    copy_text(name, contact_buffer.name1, sizeof contact_buffer.name1 - 1);
    trim_right(name);
    strcat(name, " ");
    copy_text(name + strlen(name), contact_buffer.name2, sizeof contact_buffer.name2 - 1);
  }
  log_call(log_file, dial_string, name);
}

void ask_dial_letter(int number, int pre) {
  open_window(MENU_LEFT, MENU_TOP, MENU_RIGHT, MENU_BOTTOM, COLOUR_WHITE, pre ? COLOUR_GREEN : COLOUR_RED);
  const uint8_t menu_attribute = con_attribute();
  draw_labels(pre ? predial_labels : postdial_labels);
  // The labels are light cyan; the strings take the window's own colours.
  con_set_attribute(menu_attribute);
  char(*strings)[CONFIG_DIAL_STRING_MAX + 1] = pre ? predial_strings : postdial_strings;
  for (int k = 1; k <= CONFIG_DIAL_STRINGS; ++k) {
    con_goto(MENU_STRING_COLUMN, k + 2);
    const char* s = strings[k - 1];
    const int length = (int)strlen(s);
    con_write_glyphs(s, length < MENU_STRING_SHOWN ? length : MENU_STRING_SHOWN);
  }
  int key;
  do {
    key = edit_form(selection_form, pre ? predial_labels : postdial_labels);
  } while (key != KEY_ENTER && key != KEY_ESC);
  hide_cursor();
  con_set_attribute(menu_attribute);
  clear_field(&selection_form[0]);
  close_window();
  char letter = 'X';
  if (key == KEY_ENTER) {
    letter = selection_text[0];
    if (letter >= 'a' && letter <= 'z') letter = (char)(letter - 'a' + 'A');
  }
  (pre ? contact_buffer.pre : contact_buffer.post)[number][0] = letter;
}

void dial_contact() {
  if (!port_selected()) return;
  show_status_line(msg_dial_which);
  choice_text[0] = '\0';
  const uint8_t attribute = con_attribute();
  const int key = edit_form(choice_form, contact_labels);
  hide_cursor();
  con_set_attribute(attribute);
  if (key != KEY_ENTER) {
    choice_text[0] = '\0';
    show_key_help();
    return;
  }
  clear_field(&choice_form[0]);
  show_key_help();

  int index = atoi(choice_text) - 1;
  if (index < 0 || index > CONTACT_NUMBERS - 1) index = 1;

  if (contact_buffer.pre[index][0] == 'Z') ask_dial_letter(index, 1);
  const char pre = contact_buffer.pre[index][0];
  dial_string[0] = '\0';
  if (pre >= 'A' && pre <= 'H') strcpy(dial_string, predial_strings[pre - 'A']);
  const size_t n = strlen(dial_string);
  copy_text(dial_string + n, contact_buffer.number[index], CONTACT_NUMBER_CHARS);
  if (dial_string[0] == '\0') return;

  if (contact_buffer.post[index][0] == 'Z') ask_dial_letter(index, 0);
  const char post = contact_buffer.post[index][0];
  if (post >= 'I' && post <= 'P') strcat(dial_string, postdial_strings[post - 'I']);
  place_call(0);
}

void dial_manual() {
  if (!port_selected()) return;
  show_status_line(msg_manual);
  const uint8_t attribute = con_attribute();
  for (;;) {
    const int key = edit_form(manual_form, no_labels);
    hide_cursor();
    con_set_attribute(attribute);
    if (key == KEY_ESC) break;
    if (key == KEY_ENTER) {
      copy_text(dial_string, manual_text, MANUAL_WIDTH);
      place_call(1);
      break;
    }
  }
  // After Esc the colours are those before the entry; after a call they are
  // the pop-up window's, as closing the call window left them, the same as
  // after a call from F2.
  clear_field(&manual_form[0]);
  show_key_help();
}

void place_call(int manual) {
  modem_open();
  // Dial commands that the modem took whole: a call none of whose dials went
  // out was never placed, and is not logged.
  int dials = 0;
  int result;
  do {
    open_window(CALL_LEFT, CALL_TOP, CALL_RIGHT, CALL_BOTTOM, COLOUR_YELLOW, COLOUR_RED);
    con_goto(5, 2);
    con_write("DIALING");
    if (modem_dial(dial_string)) {
      ++dials;
      con_goto(2, 1);
      con_write("Lift receiver");
      con_goto(5, 2);
      con_write("  and  ");
      con_goto(2, 3);
      con_write("Press any key");
      result = modem_wait_busy();
      close_window();
    } else {
      // Held by the modem's XOFF past the time-out, or a transmitter that
      // never got ready: nothing was dialled, so nothing may tell the user to
      // lift the receiver. A key that ended the held send has done its work;
      // the alert waits for one of its own.
      close_window();
      if (bios_key_waiting()) get_key();
      show_alert(msg_not_responding);
      result = WAIT_ENDED;
    }
    show_key_help();
    modem_hangup();
  } while (result != WAIT_ENDED);
  modem_close();
  if (log_file != 0 && dials > 0) log_this_call(manual);
}
