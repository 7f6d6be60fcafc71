#include "runtime/src/io/dos_file.h"

#include <dos.h>

#include "runtime/src/internal.h"

extern "C" {

int qvn_dos_open(const char* path, uint8_t access) {
  union REGS r;
  r.h.ah = 0x3D;
  r.h.al = access;
  r.x.dx = (uint16_t)(uintptr_t)path;
  int86(0x21, &r, &r);
  return r.x.cflag ? qvn_dos_fail(r.x.ax) : r.x.ax;
}

int qvn_dos_create(const char* path, uint16_t attributes) {
  union REGS r;
  r.h.ah = 0x3C;
  r.x.cx = attributes;
  r.x.dx = (uint16_t)(uintptr_t)path;
  int86(0x21, &r, &r);
  return r.x.cflag ? qvn_dos_fail(r.x.ax) : r.x.ax;
}

int qvn_dos_read(int fd, void* buffer, uint16_t count) {
  union REGS r;
  r.h.ah = 0x3F;
  r.x.bx = (uint16_t)fd;
  r.x.cx = count;
  r.x.dx = (uint16_t)(uintptr_t)buffer;
  int86(0x21, &r, &r);
  return r.x.cflag ? qvn_dos_fail(r.x.ax) : r.x.ax;
}

int qvn_dos_write(int fd, const void* buffer, uint16_t count) {
  union REGS r;
  r.h.ah = 0x40;
  r.x.bx = (uint16_t)fd;
  r.x.cx = count;
  r.x.dx = (uint16_t)(uintptr_t)buffer;
  int86(0x21, &r, &r);
  return r.x.cflag ? qvn_dos_fail(r.x.ax) : r.x.ax;
}

long qvn_dos_seek(int fd, long offset, uint8_t whence) {
  union REGS r;
  r.h.ah = 0x42;
  r.h.al = whence;
  r.x.bx = (uint16_t)fd;
  r.x.cx = (uint16_t)((uint32_t)offset >> 16);
  r.x.dx = (uint16_t)offset;
  int86(0x21, &r, &r);
  if (r.x.cflag) return qvn_dos_fail(r.x.ax);
  return (long)(((uint32_t)r.x.dx << 16) | r.x.ax);
}

int qvn_dos_close(int fd) {
  union REGS r;
  r.h.ah = 0x3E;
  r.x.bx = (uint16_t)fd;
  int86(0x21, &r, &r);
  return r.x.cflag ? qvn_dos_fail(r.x.ax) : 0;
}
}
