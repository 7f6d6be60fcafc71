// QVNLOAD's resident data and the operations its parts share.
//
// Memory: the PSP and the resident part (the kernel's handlers, the swap
// engine, this data and the kernel's stack) stay; the start-up code, the
// registration work and everything else above `__resident_end` is given back
// to DOS when the loader goes resident. `swap_base` lies above the whole
// image, so the dialer's memory (and every foreground program's region that
// is exchanged with it) begins there.
//
// Medium layout, the same in EMS, XMS and the swap file (byte offsets):
//
// | Offset                   | Length                  | Content                          |
// |--------------------------|-------------------------|----------------------------------|
// | 0                        | 400h                    | slot 0: vector table at          |
// |                          |                         | registration                     |
// | 400h                     | 400h                    | slot 1: the foreground's vector  |
// |                          |                         | table of the current pop-up      |
// | 800h                     | dialer_paragraphs x 16  | the dialer image                 |
// | 800h + dialer x 16       | foreground_paragraphs   | the foreground region            |
// |                          | x 16                    |                                  |
//
// EMS and XMS are allocated once for the dialer image, 800h and the
// FOREGROUND_RESERVE; the swap file grows as it is written.
#ifndef QVN_LOADER_LOADER_H
#define QVN_LOADER_LOADER_H

#include <dos.h>
#include <stdint.h>

#include "shared/multiplex.h"

enum {
  SWAP_PATH_SIZE = 64,
  // Directory, backslash, "DLRSWAP.000" and the NUL must fit SWAP_PATH_SIZE.
  SWAP_DIR_MAX = 51,
  VECTOR_TABLE_BYTES = 0x400,
  MEDIUM_DIALER_OFFSET = 0x800,
  // The largest foreground region provided for: segment 0500h to A000h.
  FOREGROUND_RESERVE = 0x9B000L,
  MOUSE_STATE_BYTES = 512
};

enum Medium { MEDIUM_NONE = 0, MEDIUM_EMS = 1, MEDIUM_XMS = 2, MEDIUM_DISK = 3 };
enum Image { IMAGE_DIALER = 0, IMAGE_FOREGROUND = 1 };
enum Direction { FROM_MEDIUM = 0, TO_MEDIUM = 1 };

// One hooked interrupt: its number, where the previous vector is kept and
// the loader's handler (near addresses in the loader's segment).
#pragma pack(push, 1)
struct HookEntry {
  uint8_t vector;
  uint16_t previous;
  uint16_t handler;
};
#pragma pack(pop)

extern "C" {

// ---- Filled by the start-up ----
extern uint16_t ems_allowed, xms_allowed;
extern char swap_path[SWAP_PATH_SIZE];
extern uint16_t ems_present, ems_frame, xms_present;
extern struct FarPtr xms_entry;
extern struct FarPtr indos_address;
extern struct FarPtr loader_dta;
extern uint16_t loader_psp;
extern uint16_t mouse_segment, mouse_irq_vector;
extern const struct HookEntry resident_hooks[];
extern const struct HookEntry exec_hooks[];
extern uint16_t swap_base, base_block_size;
extern uint16_t registered;
// Top of a stack in the dropped part that the first F201h call runs on, so
// that the dialer's stack needs room only for the interrupt's frame.
extern uint16_t registration_stack_top;

// ---- The kernel ----
extern volatile uint16_t popup_active, hotkey_pending, unload_requested;
extern volatile uint16_t int13_busy, int10_busy;
extern struct RegistrationRecord registration;

// ---- The swap engine ----
extern uint16_t medium;
extern uint16_t swap_error;
extern uint16_t swap_handle;
extern uint16_t ems_handle, ems_pages, xms_handle;
extern uint16_t dialer_paragraphs, foreground_paragraphs;

// Handlers and stubs of resident_entry.S.
void int08_handler(void);
void int28_handler(void);
void int09_handler(void);
void int13_handler(void);
void int10_handler(void);
void int2f_handler(void);
void int24_handler(void);
void break_handler(void);
void mouse_eoi_stub(void);
// The XMS driver's entry: AX, DX and DS:SI in; AX back, DX in *dx_out, BL
// in *bl_out (either may be NULL).
uint16_t xms_call(uint16_t ax, uint16_t dx, uint16_t si, uint16_t* dx_out);
// Pushes the flags and far-calls the registered entry with interrupts
// enabled; interrupts are disabled again on return.
void call_entry(void);

// Steps 4 to 22 of a pop-up, on the kernel's stack (called by the assembly
// part of activate_dialer).
void activate_body(void);
// The first F201h: copies the record and builds the swap image; gives the
// result for AX.
uint16_t first_registration(uint16_t record_segment, uint16_t record_offset);

}  // extern "C"

// The swap engine (resident_swap.cpp).
uint16_t measure_region();
bool open_medium();
void close_medium();
bool transfer_region(int image, int direction);
bool transfer_vectors(int slot, int direction);
void free_medium();

// The kernel (resident_kernel.cpp).
bool can_unload();
void release_loader(bool give_back_memory);

// Start-up side (swap_build.cpp): not resident.
void detect_xms();
void detect_ems();
void build_swap_image();
void bios_print(const char* text);

#endif
