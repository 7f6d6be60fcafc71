// The swap engine: the medium (EMS pages, an XMS block or the swap file),
// the measuring of the region to exchange, and the transfers. Every failing
// step sets swap_error and gives false; EMS mappings and XMS moves are
// checked like disk steps, so that no pop-up runs on a half-moved image.
#include <dos.h>
#include <string.h>

#include "loader/loader.h"

enum {
  EMS_INT = 0x67,
  EMS_MAP_PAGE = 0x44,
  EMS_DEALLOCATE = 0x45,
  EMS_SAVE_MAP = 0x47,
  EMS_RESTORE_MAP = 0x48,
  EMS_PAGE_BYTES = 0x4000,
  XMS_FREE = 0x0A,
  XMS_MOVE = 0x0B,
  XMS_CHUNK = 0x10000L,
  DISK_CHUNK = 0x8000,
  MCB_SIZE = 3,
  MCB_OWNER = 1,
  // The first try and three retries, as DOS retries a disk operation.
  TRANSFER_ATTEMPTS = 4
};

extern "C" {
uint16_t medium;
uint16_t swap_error;
uint16_t swap_handle;
uint16_t ems_handle, ems_pages, xms_handle;
uint16_t dialer_paragraphs, foreground_paragraphs;
}

static bool disk_open;
// The disk's vector tables are read here first, so that the table in force
// changes in one step with interrupts disabled (DOS enables them while it
// reads).
static uint8_t vector_buffer[VECTOR_TABLE_BYTES];

// The 16-byte move structure of the XMS move function. Handle 0 is
// conventional memory, its offset a real-mode far address.
#pragma pack(push, 1)
struct XmsMove {
  uint32_t length;
  uint16_t source_handle;
  uint32_t source_offset;
  uint16_t dest_handle;
  uint32_t dest_offset;
};
#pragma pack(pop)
static_assert(sizeof(XmsMove) == 16, "XMS move structure is 16 bytes");

static bool fail() {
  swap_error = 1;
  return false;
}

static bool ems(uint8_t function, uint8_t al, uint16_t bx) {
  union REGS r;
  r.h.ah = function;
  r.h.al = al;
  r.x.bx = bx;
  r.x.dx = ems_handle;
  int86(EMS_INT, &r, &r);
  return r.h.ah == 0 || fail();
}

static bool xms_move(uint32_t length, uint16_t segment, uint32_t offset, int direction) {
  struct XmsMove m;
  uint32_t conventional = (uint32_t)segment << 16;
  m.length = length;
  if (direction == TO_MEDIUM) {
    m.source_handle = 0;
    m.source_offset = conventional;
    m.dest_handle = xms_handle;
    m.dest_offset = offset;
  } else {
    m.source_handle = xms_handle;
    m.source_offset = offset;
    m.dest_handle = 0;
    m.dest_offset = conventional;
  }
  return xms_call(XMS_MOVE << 8, 0, (uint16_t)(uintptr_t)&m, 0) == 1 || fail();
}

// DOS file calls on the swap file: a short transfer counts as a failure.
static bool disk_call(uint8_t function, uint16_t segment, uint16_t count) {
  union REGS r;
  struct SREGS s;
  segread(&s);
  s.ds = segment;
  r.h.ah = function;
  r.x.bx = swap_handle;
  r.x.cx = count;
  r.x.dx = 0;
  int86x(0x21, &r, &r, &s);
  return (!r.x.cflag && r.x.ax == count) || fail();
}

static bool disk_seek(uint32_t offset) {
  union REGS r;
  r.x.ax = 0x4200;
  r.x.bx = swap_handle;
  r.x.cx = (uint16_t)(offset >> 16);
  r.x.dx = (uint16_t)offset;
  int86(0x21, &r, &r);
  return !r.x.cflag || fail();
}

uint16_t measure_region() {
  uint16_t mcb = (uint16_t)(loader_psp - 1);
  while (peekb(mcb, 0) == 'M') mcb = (uint16_t)(mcb + peekw(mcb, MCB_SIZE) + 1);
  uint16_t size = peekw(mcb, MCB_SIZE);
  uint16_t owner = peekw(mcb, MCB_OWNER);
  bool later_program = owner > loader_psp;
  if (mcb >= swap_base) return (uint16_t)(mcb - swap_base + 1 + (later_program ? size : 0));
  uint32_t end = (uint32_t)mcb + size + 1;
  if (later_program && end > swap_base) return (uint16_t)(end - swap_base);
  return 0;
}

bool open_medium() {
  disk_open = false;
  if (medium == MEDIUM_EMS) return ems(EMS_SAVE_MAP, 0, 0);
  if (medium != MEDIUM_DISK) return medium == MEDIUM_XMS || fail();
  union REGS r;
  r.x.ax = 0x3D02;
  r.x.dx = (uint16_t)(uintptr_t)swap_path;
  int86(0x21, &r, &r);
  if (r.x.cflag) return fail();
  swap_handle = r.x.ax;
  disk_open = true;
  return true;
}

void close_medium() {
  if (medium == MEDIUM_EMS) {
    ems(EMS_RESTORE_MAP, 0, 0);
  } else if (disk_open) {
    union REGS r;
    r.h.ah = 0x3E;
    r.x.bx = swap_handle;
    int86(0x21, &r, &r);
    disk_open = false;
  }
}

// length bytes between conventional memory from segment:0000 and the medium
// at offset.
static bool move_region(uint16_t segment, uint32_t offset, uint32_t length, int direction) {
  if (medium == MEDIUM_EMS) {
    uint16_t page = (uint16_t)(offset / EMS_PAGE_BYTES);
    uint16_t in_page = (uint16_t)(offset % EMS_PAGE_BYTES);
    while (length) {
      uint16_t chunk = (uint16_t)(EMS_PAGE_BYTES - in_page);
      if (length < chunk) chunk = (uint16_t)length;
      if (!ems(EMS_MAP_PAGE, 0, page)) return false;
      if (direction == TO_MEDIUM)
        far_copy(ems_frame, in_page, segment, 0, chunk);
      else
        far_copy(segment, 0, ems_frame, in_page, chunk);
      segment = (uint16_t)(segment + chunk / 16);
      length -= chunk;
      ++page;
      in_page = 0;
    }
    return true;
  }
  if (medium == MEDIUM_XMS) {
    while (length) {
      uint32_t chunk = length < XMS_CHUNK ? length : XMS_CHUNK;
      if (!xms_move(chunk, segment, offset, direction)) return false;
      length -= chunk;
      offset += XMS_CHUNK;
      segment = (uint16_t)(segment + 0x1000);
    }
    return true;
  }
  if (!disk_open || !disk_seek(offset)) return fail();
  while (length) {
    uint16_t chunk = length < DISK_CHUNK ? (uint16_t)length : (uint16_t)DISK_CHUNK;
    if (!disk_call(direction == TO_MEDIUM ? 0x40 : 0x3F, segment, chunk)) return false;
    length -= chunk;
    segment = (uint16_t)(segment + DISK_CHUNK / 16);
  }
  return true;
}

bool transfer_region(int image, int direction) {
  uint16_t paragraphs = dialer_paragraphs;
  uint32_t offset = MEDIUM_DIALER_OFFSET;
  if (image == IMAGE_FOREGROUND) {
    if (direction == TO_MEDIUM) foreground_paragraphs = measure_region();
    paragraphs = foreground_paragraphs;
    offset += (uint32_t)dialer_paragraphs * 16;
    // EMS and XMS hold no more than the reserve; the swap file grows.
    if (medium != MEDIUM_DISK && (uint32_t)paragraphs * 16 > FOREGROUND_RESERVE) return fail();
  }
  uint32_t length = (uint32_t)paragraphs * 16;
  if (!length) return true;
  uint16_t error_before = swap_error;
  for (int attempt = 0; attempt < TRANSFER_ATTEMPTS; ++attempt) {
    swap_error = error_before;
    uint16_t flags = interrupts_save();
    bool ok = move_region(swap_base, offset, length, direction);
    interrupts_restore(flags);
    if (ok) return true;
  }
  return false;
}

static bool move_vectors(int slot, int direction);

bool transfer_vectors(int slot, int direction) {
  uint16_t error_before = swap_error;
  for (int attempt = 0; attempt < TRANSFER_ATTEMPTS; ++attempt) {
    swap_error = error_before;
    if (move_vectors(slot, direction)) return true;
  }
  return false;
}

static bool move_vectors(int slot, int direction) {
  uint32_t offset = (uint32_t)slot * VECTOR_TABLE_BYTES;
  uint16_t flags = interrupts_save();
  bool ok;
  if (medium == MEDIUM_EMS) {
    ok = ems(EMS_MAP_PAGE, 0, 0);
    if (ok && direction == TO_MEDIUM) far_copy(ems_frame, (uint16_t)offset, 0, 0, VECTOR_TABLE_BYTES);
    if (ok && direction == FROM_MEDIUM) far_copy(0, 0, ems_frame, (uint16_t)offset, VECTOR_TABLE_BYTES);
  } else if (medium == MEDIUM_XMS) {
    ok = xms_move(VECTOR_TABLE_BYTES, 0, offset, direction);
  } else if (direction == TO_MEDIUM) {
    ok = disk_open && disk_seek(offset) && disk_call(0x40, 0, VECTOR_TABLE_BYTES);
  } else {
    uint16_t buffer_segment = data_segment();
    uint16_t buffer = (uint16_t)(uintptr_t)vector_buffer;
    // Read at buffer offset 0 of a segment that starts at the buffer.
    ok = disk_open && disk_seek(offset);
    if (ok) {
      union REGS r;
      struct SREGS s;
      segread(&s);
      r.h.ah = 0x3F;
      r.x.bx = swap_handle;
      r.x.cx = VECTOR_TABLE_BYTES;
      r.x.dx = buffer;
      int86x(0x21, &r, &r, &s);
      ok = (!r.x.cflag && r.x.ax == VECTOR_TABLE_BYTES) || fail();
    }
    disable();
    if (ok) far_copy(0, 0, buffer_segment, buffer, VECTOR_TABLE_BYTES);
  }
  if (!ok) fail();
  interrupts_restore(flags);
  return ok;
}

void free_medium() {
  union REGS r;
  if (medium == MEDIUM_EMS) {
    ems(EMS_DEALLOCATE, 0, 0);
  } else if (medium == MEDIUM_XMS) {
    xms_call(XMS_FREE << 8, xms_handle, 0, 0);
  } else {
    r.h.ah = 0x41;
    r.x.dx = (uint16_t)(uintptr_t)swap_path;
    int86(0x21, &r, &r);
  }
  medium = MEDIUM_NONE;
}
