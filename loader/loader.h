// QVNLOAD's resident data and the operations its parts share.
//
// Memory: the PSP and the resident kernel (resident_kernel.S: the handlers,
// the pop-up, the swap engine, their data and the kernel's stack) stay; the
// start-up code, the registration work, the runtime and everything else
// above `__resident_end` is given back to DOS when the loader goes
// resident, and so is the loader's environment. `swap_base` lies above the
// whole image, so the dialer's memory (and every foreground program's
// region that is exchanged with it) begins there.
//
// Medium layout, the same in EMS, XMS and the swap file (byte offsets):
//
// | Offset                   | Length                  | Content                          |
// |--------------------------|-------------------------|----------------------------------|
// | 0                        | 400h                    | slot 0: vector table at          |
// |                          |                         | registration                     |
// | 400h                     | 400h                    | slot 1: the foreground's vector  |
// |                          |                         | table of the current pop-up      |
// | 800h                     | 200h                    | the mouse driver's state of the  |
// |                          |                         | current pop-up                   |
// | A00h                     | dialer_paragraphs x 16  | the dialer image                 |
// | A00h + dialer x 16       | foreground_paragraphs   | the foreground region            |
// |                          | x 16                    |                                  |
//
// EMS and XMS are allocated once for the dialer image, A00h and the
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
  MOUSE_STATE_BYTES = 0x200,
  MEDIUM_DIALER_OFFSET = 0xA00,
  // The largest foreground region provided for: segment 0500h to A000h.
  FOREGROUND_RESERVE = 0x9B000L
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

// ---- The kernel's data, filled by the start-up ----
extern char swap_path[SWAP_PATH_SIZE];
extern uint16_t ems_frame;
extern struct FarPtr xms_entry;
extern struct FarPtr indos_address;
extern struct FarPtr loader_dta;
extern uint16_t mouse_segment, mouse_irq_vector;
extern const struct HookEntry resident_hooks[];
extern uint16_t swap_base, base_block_size;
extern uint16_t registered;
// Top of a stack in the dropped part that the first F201h call runs on, so
// that the dialer's stack needs room only for the interrupt's frame.
extern uint16_t registration_stack_top;
extern volatile uint16_t popup_active;
extern struct RegistrationRecord registration;
extern uint16_t medium;
extern uint16_t swap_error;
extern uint16_t swap_handle;
extern uint16_t ems_handle, xms_handle;
extern uint16_t dialer_paragraphs;

// The start-up's side (startup_entry.S).
extern const struct HookEntry exec_hooks[];
// The XMS driver's entry: AX, DX and DS:SI in; AX back, DX in *dx_out
// (may be NULL).
uint16_t xms_call(uint16_t ax, uint16_t dx, uint16_t si, uint16_t* dx_out);
// A register-based routine of the kernel with AX; its AX in the low half,
// its carry as bit 16.
uint32_t kernel_call(void (*routine)(void), uint16_t ax);
// The first F201h: copies the record and builds the swap image; gives the
// result for AX (swap_build.cpp).
uint16_t first_registration(uint16_t record_segment, uint16_t record_offset);

// Routines of the kernel, for kernel_call and as handlers.
void measure_region(void);    // AX = paragraphs from swap_base in use
void open_medium(void);       // carry on failure
void close_medium(void);
void transfer_region(void);   // AL = image, AH = direction; carry on failure
void transfer_vectors(void);  // AL = slot, AH = direction; carry on failure
void release_loader(void);    // AL = 1: the loader's memory is given back too
void int24_handler(void);
void break_handler(void);

}  // extern "C"

// The kernel's routines called from the start-up.
inline uint16_t kernel_measure_region() { return (uint16_t)kernel_call(measure_region, 0); }
inline bool kernel_open_medium() { return !(kernel_call(open_medium, 0) >> 16); }
inline void kernel_close_medium() { kernel_call(close_medium, 0); }
inline bool kernel_transfer_region(int image, int direction) {
  return !(kernel_call(transfer_region, (uint16_t)(image | direction << 8)) >> 16);
}
inline bool kernel_transfer_vectors(int slot, int direction) {
  return !(kernel_call(transfer_vectors, (uint16_t)(slot | direction << 8)) >> 16);
}
inline void kernel_release_loader(bool give_back_memory) { kernel_call(release_loader, give_back_memory); }

// Start-up side (swap_build.cpp): not resident.
extern uint16_t ems_allowed, xms_allowed;
extern uint16_t ems_present, xms_present;
void detect_xms();
void detect_ems();
void build_swap_image();
void bios_print(const char* text);

#endif
