// The resident kernel: one pop-up (the part of activate_dialer that runs on
// the kernel's stack), and unloading. Interrupt context throughout.
#include <dos.h>
#include <string.h>

#include "loader/loader.h"

enum {
  BREAK_STATE = 0x33,
  MOUSE_INT = 0x33,
  MOUSE_STATE_SIZE = 0x0015,
  MOUSE_SAVE_STATE = 0x0016,
  MOUSE_RESTORE_STATE = 0x0017,
  IRET_OPCODE = 0xCF,
  MCB_SIZE = 3,
  MCB_OWNER = 1,
  MCB_LAST = 'Z',
  PSP_ENVIRONMENT = 0x2C,
  TOP_OF_CONVENTIONAL = 0xA000
};

extern "C" {
uint16_t ems_allowed, xms_allowed;
char swap_path[SWAP_PATH_SIZE];
uint16_t ems_present, ems_frame, xms_present;
struct FarPtr xms_entry;
struct FarPtr indos_address;
struct FarPtr loader_dta;
uint16_t loader_psp;
uint16_t mouse_segment, mouse_irq_vector;
uint16_t swap_base, base_block_size;
uint16_t registered;
uint16_t registration_stack_top;
volatile uint16_t popup_active, hotkey_pending, unload_requested;
volatile uint16_t int13_busy, int10_busy;
struct RegistrationRecord registration;
}

// The interrupted program's context.
static uint8_t saved_break;
static struct FarPtr saved_dta;
static uint16_t saved_psp;
static uint16_t resident_block_size;
static uint8_t mouse_state[MOUSE_STATE_BYTES];

// A mouse driver answers when the INT 33h vector in force is set and does
// not point at an IRET; its state is kept only when it fits the buffer.
static bool mouse_state_call(uint16_t function) {
  struct FarPtr v = ivt_vector(MOUSE_INT);
  if ((v.segment == 0 && v.offset == 0) || peekb(v.segment, v.offset) == IRET_OPCODE) return false;
  union REGS r;
  struct SREGS s;
  if (function == MOUSE_SAVE_STATE) {
    r.x.ax = MOUSE_STATE_SIZE;
    r.x.bx = 0;
    int86(MOUSE_INT, &r, &r);
    if (r.x.bx > MOUSE_STATE_BYTES) return false;
  }
  segread(&s);
  r.x.ax = function;
  r.x.bx = 0;
  r.x.dx = (uint16_t)(uintptr_t)mouse_state;
  int86x(MOUSE_INT, &r, &r, &s);
  return true;
}

// A mouse driver loaded after the loader lies in memory the dialer is about
// to occupy: its IRQ (2 to 7) is only acknowledged until the table of the
// foreground comes back.
static void stub_mouse_irq() {
  uint16_t code_segment = data_segment();
  if (mouse_segment <= code_segment || mouse_segment >= TOP_OF_CONVENTIONAL) return;
  if (mouse_irq_vector < 0x0A || mouse_irq_vector > 0x0F) return;
  struct FarPtr stub = far_of((const void*)mouse_eoi_stub);
  uint16_t flags = interrupts_save();
  pokew(0, (uint16_t)(mouse_irq_vector * 4), stub.offset);
  pokew(0, (uint16_t)(mouse_irq_vector * 4 + 2), stub.segment);
  interrupts_restore(flags);
}

static uint16_t block_size() { return peekw((uint16_t)(loader_psp - 1), MCB_SIZE); }
static void set_block_size(uint16_t size) { pokew((uint16_t)(loader_psp - 1), MCB_SIZE, size); }

// Steps 4 to 22 of activate_dialer. The foreground's memory is overwritten
// only once it and its vector table are safely in the medium, and whatever
// was overwritten is read back before the foreground's table returns.
extern "C" void activate_body() {
  saved_break = dos_get_break();
  dos_set_break(0);
  saved_dta = dos_get_dta();
  dos_set_dta(loader_dta);
  saved_psp = dos_get_psp();
  dos_set_psp(loader_psp);

  swap_error = 0;
  if (open_medium()) {
    if (transfer_region(IMAGE_FOREGROUND, TO_MEDIUM) && transfer_vectors(1, TO_MEDIUM)) {
      bool mouse_saved = false;
      if (transfer_vectors(0, FROM_MEDIUM)) {
        mouse_saved = mouse_state_call(MOUSE_SAVE_STATE);
        stub_mouse_irq();
        bool dialer_in = transfer_region(IMAGE_DIALER, FROM_MEDIUM);
        resident_block_size = block_size();
        set_block_size(base_block_size);
        if (dialer_in) call_entry();
        set_block_size(resident_block_size);
        // The foreground comes back even when the dialer's image failed
        // to load: it may have been half loaded.
        transfer_region(IMAGE_FOREGROUND, FROM_MEDIUM);
      }
      // Its own table comes back after a failed load of the registration
      // table too, which may have been half written.
      transfer_vectors(1, FROM_MEDIUM);
      if (mouse_saved) mouse_state_call(MOUSE_RESTORE_STATE);
    }
  }
  close_medium();

  dos_set_psp(saved_psp);
  dos_set_dta(saved_dta);
  dos_set_break(saved_break);

  if (unload_requested) {
    if (can_unload())
      release_loader(true);
    else
      unload_requested = 0;
  }
}

// The blocks above the loader must all be free (DOS joins free neighbours
// only when it allocates, so a free block need not be the last one), and
// the six vectors must still be the loader's.
bool can_unload() {
  uint16_t mcb = (uint16_t)(loader_psp + block_size());
  for (;;) {
    if (peekw(mcb, MCB_OWNER) != 0) return false;
    if (peekb(mcb, 0) == MCB_LAST) break;
    if (peekb(mcb, 0) != 'M') return false;
    mcb = (uint16_t)(mcb + peekw(mcb, MCB_SIZE) + 1);
  }
  struct FarPtr mine;
  mine.segment = data_segment();
  for (const HookEntry* h = resident_hooks; h->vector; ++h) {
    mine.offset = h->handler;
    if (!far_equal(getvect(h->vector), mine)) return false;
  }
  return true;
}

static void free_block(uint16_t segment) {
  union REGS r;
  struct SREGS s;
  segread(&s);
  s.es = segment;
  r.h.ah = 0x49;
  int86x(0x21, &r, &r, &s);
}

void release_loader(bool give_back_memory) {
  uint16_t psp = dos_get_psp();
  dos_set_psp(loader_psp);
  free_medium();
  for (const HookEntry* h = resident_hooks; h->vector; ++h)
    setvect(h->vector, *(const struct FarPtr*)(uintptr_t)h->previous);
  dos_set_psp(psp);
  if (give_back_memory) {
    free_block(peekw(loader_psp, PSP_ENVIRONMENT));
    free_block(loader_psp);
  }
}
