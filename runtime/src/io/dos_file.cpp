#include "runtime/src/io/dos_file.h"

#include <dos.h>

#include "runtime/src/internal.h"

// Each call is an INT 21h instruction of its own rather than int86: a
// browse key seeks and reads twice, and int86's general register block and
// its far call through the vector table cost some 270 instructions a call.
// DOS keeps every register it returns no result in; the flags carry the
// error (carry set, AX the DOS error code).

namespace {

const uint8_t dos_interrupt = 0x21;

// AX, BX, CX, DX in; AX (and DX) out; gives whether carry was clear.
inline bool dos_call(uint16_t* ax, uint16_t bx, uint16_t cx, uint16_t* dx) {
  uint8_t failed;
  __asm__ volatile("int %[n]\n\tsetc %[failed]"
                   : "+a"(*ax), "+d"(*dx), [failed] "=qm"(failed)
                   : [n] "i"(dos_interrupt), "b"(bx), "c"(cx)
                   : "cc", "memory");
  return !failed;
}

inline int dos_result(bool ok, uint16_t ax) { return ok ? ax : qvn_dos_fail(ax); }

inline uint16_t near_offset(const void* p) { return (uint16_t)(uintptr_t)p; }

}  // namespace

extern "C" {

int qvn_dos_open(const char* path, uint8_t access) {
  uint16_t ax = (uint16_t)(0x3D00 | access), dx = near_offset(path);
  bool ok = dos_call(&ax, 0, 0, &dx);
  return dos_result(ok, ax);
}

int qvn_dos_create(const char* path, uint16_t attributes) {
  uint16_t ax = 0x3C00, dx = near_offset(path);
  bool ok = dos_call(&ax, 0, attributes, &dx);
  return dos_result(ok, ax);
}

int qvn_dos_read(int fd, void* buffer, uint16_t count) {
  uint16_t ax = 0x3F00, dx = near_offset(buffer);
  bool ok = dos_call(&ax, (uint16_t)fd, count, &dx);
  return dos_result(ok, ax);
}

int qvn_dos_write(int fd, const void* buffer, uint16_t count) {
  uint16_t ax = 0x4000, dx = near_offset(buffer);
  bool ok = dos_call(&ax, (uint16_t)fd, count, &dx);
  return dos_result(ok, ax);
}

long qvn_dos_seek(int fd, long offset, uint8_t whence) {
  uint16_t ax = (uint16_t)(0x4200 | whence), dx = (uint16_t)offset;
  bool ok = dos_call(&ax, (uint16_t)fd, (uint16_t)((uint32_t)offset >> 16), &dx);
  if (!ok) return qvn_dos_fail(ax);
  return (long)(((uint32_t)dx << 16) | ax);
}

int qvn_dos_close(int fd) {
  uint16_t ax = 0x3E00, dx = 0;
  bool ok = dos_call(&ax, (uint16_t)fd, 0, &dx);
  return ok ? 0 : qvn_dos_fail(ax);
}
}
