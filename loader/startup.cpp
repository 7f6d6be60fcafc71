// QVNLOAD's start-up: checks, command line and TEMP, the hooks, the dialer
// started as a child, and going resident. All of it is given back to DOS
// when the loader stays resident.
#include <dos.h>
#include <string.h>

#include "loader/loader.h"

enum {
  DIALER_PATH_SIZE = 64,
  PSP_TAIL = 0x80,
  PSP_ENVIRONMENT = 0x2C,
  MOUSE_INT = 0x33,
  MOUSE_IRQ_QUERY = 0x0024,
  IRQ0_VECTOR = 8,
  IRET_OPCODE = 0xCF,
  DOS_NOT_ENOUGH_MEMORY = 8,
  DOS_FILE_NOT_FOUND = 2,
  REGISTRATION_STACK_BYTES = 2048
};

static uint16_t loader_psp;
static const char dialer_name[] = "QVND.000";
static const char swap_name[] = "DLRSWAP.000";
static char dialer_path[DIALER_PATH_SIZE];
static uint8_t registration_stack[REGISTRATION_STACK_BYTES];
static const char empty_tail[] = {0, '\r'};
// The command tail, copied before the kernel's stack (the PSP from 5Ch)
// is ever used.
static uint8_t command_tail[0x80];
static struct FarPtr saved_divide_vector;

// Copies a swap directory of count characters; one that does not fit
// leaves none, so that the swap file never lands in a truncated directory.
static void take_swap_dir(uint16_t segment, uint16_t offset, uint16_t count) {
  if (count > SWAP_DIR_MAX) return;
  far_copy(data_segment(), (uint16_t)(uintptr_t)swap_path, segment, offset, count);
  swap_path[count] = 0;
}

// TEMP: a string that begins with the name followed by blanks or '='.
// Also finds the loader's own path behind the environment's empty string.
static void read_environment() {
  uint16_t env = peekw(loader_psp, PSP_ENVIRONMENT);
  uint16_t at = 0;
  while (peekb(env, at)) {
    uint16_t start = at;
    while (peekb(env, at)) ++at;
    if (peekb(env, start) == 'T' && peekb(env, start + 1) == 'E' && peekb(env, start + 2) == 'M' &&
        peekb(env, start + 3) == 'P') {
      uint16_t v = start + 4;
      uint8_t c = peekb(env, v);
      if (c == ' ' || c == '=') {
        while (peekb(env, v) == ' ' || peekb(env, v) == '=') ++v;
        take_swap_dir(env, v, (uint16_t)(at - v));
      }
    }
    ++at;
  }
  // The string count after the empty string (DOS 3 and later), then the path.
  at += 3;
  uint16_t length = 0;
  uint16_t name_at = 0;
  while (peekb(env, (uint16_t)(at + length))) {
    if (peekb(env, (uint16_t)(at + length)) == '\\') name_at = (uint16_t)(length + 1);
    ++length;
  }
  dialer_path[0] = 0;
  if (name_at + sizeof dialer_name > sizeof dialer_path) return;
  far_copy(data_segment(), (uint16_t)(uintptr_t)dialer_path, env, at, name_at);
  memcpy(dialer_path + name_at, dialer_name, sizeof dialer_name);
}

static void read_command_tail() {
  uint16_t count = command_tail[0];
  uint16_t at = 1;
  uint16_t end = (uint16_t)(at + count);
  if (end > sizeof command_tail) end = sizeof command_tail;
  uint16_t sign = 1;
  while (at < end) {
    uint8_t c = command_tail[at++];
    if (c == '\r') break;
    if (c == '+') sign = 1;
    if (c == '-') sign = 0;
    if (c == 'E' || c == 'e') ems_allowed = sign;
    if (c == 'X' || c == 'x') xms_allowed = sign;
    if (c == 'P' || c == 'p') {
      sign = 1;
      uint16_t start = at;
      while (at < end && command_tail[at] != ' ' && command_tail[at] != '\r') ++at;
      take_swap_dir(data_segment(), (uint16_t)(uintptr_t)(command_tail + start), (uint16_t)(at - start));
    }
  }
}

static void finish_swap_path() {
  size_t n = strlen(swap_path);
  if (!n) return;
  if (swap_path[n - 1] != '\\') swap_path[n++] = '\\';
  memcpy(swap_path + n, swap_name, sizeof swap_name);
}

static void hook(const HookEntry* table) {
  for (const HookEntry* h = table; h->vector; ++h) {
    *(struct FarPtr*)(uintptr_t)h->previous = getvect(h->vector);
    setvect(h->vector, far_ptr(data_segment(), h->handler));
  }
}

static void unhook(const HookEntry* table) {
  for (const HookEntry* h = table; h->vector; ++h) setvect(h->vector, *(const struct FarPtr*)(uintptr_t)h->previous);
}

static void find_mouse() {
  mouse_irq_vector = IRQ0_VECTOR;
  struct FarPtr v = ivt_vector(MOUSE_INT);
  mouse_segment = v.segment;
  if ((v.segment == 0 && v.offset == 0) || peekb(v.segment, v.offset) == IRET_OPCODE) return;
  union REGS r;
  r.x.ax = MOUSE_IRQ_QUERY;
  r.x.cx = 0;
  int86(MOUSE_INT, &r, &r);
  mouse_irq_vector = (uint16_t)(mouse_irq_vector + r.h.cl);
}

int main() {
  popup_active = 1;
  loader_psp = psp_segment();
  far_copy(data_segment(), (uint16_t)(uintptr_t)command_tail, loader_psp, PSP_TAIL, sizeof command_tail);
  swap_path[0] = 0;
  ems_allowed = xms_allowed = 1;

  union REGS r;
  r.x.ax = MPX_INSTALL_CHECK;
  int86(MULTIPLEX_INTERRUPT, &r, &r);
  if (r.h.al == MPX_INSTALLED) {
    bios_print("\r\nAlready resident\a\r\n");
    return 0;
  }
  read_environment();
  read_command_tail();
  finish_swap_path();
  detect_xms();
  detect_ems();
  if (data_segment() > 0xA000) {
    bios_print("\a\r\nCannot loadhigh\r\n");
    return 0;
  }
  indos_address = dos_indos_address();
  loader_dta = dos_get_dta();
  find_mouse();

  hook(resident_hooks);
  swap_base = (uint16_t)(loader_psp + (uint16_t)(((uintptr_t)__stack_top + 15) / 16));
  dos_resize(loader_psp, (uint16_t)(swap_base - loader_psp), 0);
  hook(exec_hooks);
  swap_error = 0;
  saved_divide_vector = getvect(0);

  struct ExecBlock block;
  block.environment = peekw(loader_psp, PSP_ENVIRONMENT);
  block.tail = far_of(empty_tail);
  block.fcb1 = far_ptr(loader_psp, 0x5C);
  block.fcb2 = far_ptr(loader_psp, 0x6C);
  uint16_t result = DOS_FILE_NOT_FOUND;
  bool failed = true;
  if (dialer_path[0]) {
    registration_stack_top = (uint16_t)(uintptr_t)(registration_stack + sizeof registration_stack);
    if (dos_exec(dialer_path, &block) < 0) {
      result = (uint16_t)dos_error;
    } else {
      result = dos_return_code();
      failed = (result & 0xFF) != 0;
    }
    registration_stack_top = 0;
  }
  if (swap_error || !registered) failed = true;

  setvect(0, saved_divide_vector);
  unhook(exec_hooks);

  if (failed) {
    bios_print("\a\r\nCannot load QVND.000");
    if (swap_error)
      bios_print(": Error building swap file\r\n");
    else if (result == DOS_NOT_ENOUGH_MEMORY)
      bios_print(": Insufficient memory\r\n");
    kernel_release_loader(false);
    return 0;
  }
  base_block_size = peekw((uint16_t)(loader_psp - 1), 3);
  // The child had a copy of the environment; the resident loader needs
  // none, and the kernel frees none where PSP 2Ch holds 0.
  dos_free(peekw(loader_psp, PSP_ENVIRONMENT));
  pokew(loader_psp, PSP_ENVIRONMENT, 0);
  popup_active = 0;
  // swap_path ends the resident part: only its characters stay.
  dos_keep(0, (uint16_t)(((uintptr_t)swap_path + strlen(swap_path) + 1 + 15) / 16));
}
