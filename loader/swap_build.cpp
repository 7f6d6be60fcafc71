// The loader's work before it goes resident: finding the EMS and XMS
// drivers, and the first registration, which chooses and allocates the
// medium and writes the dialer's snapshot to it. Dropped when the loader
// goes resident.
#include <dos.h>
#include <string.h>

#include "loader/loader.h"

enum {
  EMS_INT = 0x67,
  EMS_STATUS = 0x40,
  EMS_PAGE_FRAME = 0x41,
  EMS_UNALLOCATED = 0x42,
  EMS_ALLOCATE = 0x43,
  DEVICE_NAME = 0x0A,
  XMS_INSTALL_CHECK = 0x4300,
  XMS_PRESENT = 0x80,
  XMS_ENTRY_ADDRESS = 0x4310,
  XMS_QUERY_FREE = 0x08,
  XMS_ALLOCATE = 0x09,
  XMS_FREE = 0x0A
};

uint16_t ems_allowed, xms_allowed;
uint16_t ems_present, xms_present;

static const char ems_device_name[] = "EMMXXXX0";

void bios_print(const char* text) {
  for (; *text; ++text) {
    union REGS r;
    r.h.ah = 0x0E;
    r.h.al = (uint8_t)*text;
    r.x.bx = 0;
    int86(0x10, &r, &r);
  }
}

void detect_xms() {
  union REGS r;
  struct SREGS s;
  r.x.ax = XMS_INSTALL_CHECK;
  int86(MULTIPLEX_INTERRUPT, &r, &r);
  if (r.h.al != XMS_PRESENT) return;
  segread(&s);
  r.x.ax = XMS_ENTRY_ADDRESS;
  int86x(MULTIPLEX_INTERRUPT, &r, &r, &s);
  xms_entry = far_ptr(s.es, r.x.bx);
  xms_present = 1;
}

void detect_ems() {
  struct FarPtr v = ivt_vector(EMS_INT);
  for (int i = 0; i < 8; ++i)
    if (peekb(v.segment, (uint16_t)(DEVICE_NAME + i)) != (uint8_t)ems_device_name[i]) return;
  union REGS r;
  r.h.ah = EMS_STATUS;
  int86(EMS_INT, &r, &r);
  if (r.h.ah != 0) return;
  ems_present = 1;
  r.h.ah = EMS_PAGE_FRAME;
  int86(EMS_INT, &r, &r);
  ems_frame = r.x.bx;
}

static bool allocate_ems(uint16_t pages) {
  if (!ems_allowed || !ems_present) return false;
  union REGS r;
  r.h.ah = EMS_UNALLOCATED;
  int86(EMS_INT, &r, &r);
  if (r.h.ah != 0 || r.x.bx < pages) return false;
  r.h.ah = EMS_ALLOCATE;
  r.x.bx = pages;
  int86(EMS_INT, &r, &r);
  if (r.h.ah != 0) return false;
  ems_handle = r.x.dx;
  medium = MEDIUM_EMS;
  return true;
}

static bool allocate_xms(uint16_t kb) {
  if (!xms_allowed || !xms_present) return false;
  if (xms_call(XMS_QUERY_FREE << 8, 0, 0, 0) < kb) return false;
  uint16_t handle = 0;
  if (xms_call(XMS_ALLOCATE << 8, kb, 0, &handle) != 1) return false;
  xms_handle = handle;
  medium = MEDIUM_XMS;
  return true;
}

// Creates (or truncates) the swap file and closes it again.
static bool create_swap_file() {
  union REGS r;
  r.h.ah = 0x3C;
  r.x.cx = 0;
  r.x.dx = (uint16_t)(uintptr_t)swap_path;
  int86(0x21, &r, &r);
  if (r.x.cflag) return false;
  swap_handle = r.x.ax;
  r.h.ah = 0x3E;
  r.x.bx = swap_handle;
  int86(0x21, &r, &r);
  return true;
}

void build_swap_image() {
  dialer_paragraphs = kernel_measure_region();
  uint32_t total = (uint32_t)dialer_paragraphs * 16 + MEDIUM_DIALER_OFFSET + FOREGROUND_RESERVE;
  uint16_t kb = (uint16_t)((total + 1023) / 1024);
  uint16_t pages = (uint16_t)((total + 16383) / 16384);
  if (!allocate_ems(pages)) allocate_xms(kb);

  bios_print("  Swapping ");
  if (medium == MEDIUM_EMS) {
    bios_print("to EMS");
  } else if (medium == MEDIUM_XMS) {
    bios_print("to XMS");
  } else if (!swap_path[0]) {
    swap_error = 1;
    bios_print("disabled\r\n");
    return;
  } else {
    bios_print("to disk\r\n");
    if (!create_swap_file()) {
      swap_error = 1;
      swap_handle = 0;
      bios_print(" failed\r\n");
      return;
    }
    medium = MEDIUM_DISK;
  }
  bios_print("\r\n");

  if (kernel_open_medium() && kernel_transfer_region(IMAGE_DIALER, TO_MEDIUM))
    kernel_transfer_vectors(0, TO_MEDIUM);
  kernel_close_medium();
  if (swap_error && medium == MEDIUM_DISK) {
    union REGS r;
    r.h.ah = 0x41;
    r.x.dx = (uint16_t)(uintptr_t)swap_path;
    int86(0x21, &r, &r);
  }
}

extern "C" uint16_t first_registration(uint16_t record_segment, uint16_t record_offset) {
  far_copy(data_segment(), (uint16_t)(uintptr_t)&registration, record_segment, record_offset, sizeof registration);
  build_swap_image();
  if (swap_error) return MPX_REFUSED;
  registered = 1;
  return MPX_ACCEPTED;
}
