// Files over DOS handles: text and binary modes, Ctrl-Z, append, seek,
// delete, exclusive and read-only creation, and the error texts.
#include <dos.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/runtime/rttest.h"

namespace {

char buffer[128];

// Reads the whole file in the given mode; the bytes end with a NUL.
int slurp(const char* path, int mode) {
  int fd = open(path, O_RDONLY | mode);
  if (fd < 0) return -1;
  int total = 0, n;
  while (total < (int)sizeof buffer - 1 && (n = read(fd, buffer + total, sizeof buffer - 1 - total)) > 0) total += n;
  buffer[total] = 0;
  close(fd);
  return total;
}

bool write_file(const char* path, const char* bytes, int mode) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | mode, S_IREAD | S_IWRITE);
  if (fd < 0) return false;
  int n = (int)strlen(bytes);
  bool ok = write(fd, bytes, n) == n;
  return close(fd) == 0 && ok;
}

int get_attributes(const char* path) {
  union REGS r;
  r.x.ax = 0x4300;
  r.x.dx = (uint16_t)(uintptr_t)path;
  int86(0x21, &r, &r);
  return r.x.cflag ? -1 : r.x.cx;
}

bool set_attributes(const char* path, uint16_t attributes) {
  union REGS r;
  r.x.ax = 0x4301;
  r.x.cx = attributes;
  r.x.dx = (uint16_t)(uintptr_t)path;
  int86(0x21, &r, &r);
  return !r.x.cflag;
}

void check_modes() {
  Check c;
  begin_check(c, "text write gives CR LF");
  EXPECT(c, write_file("RTT1.TXT", "line one\nline two\n", O_TEXT));
  EXPECT(c, slurp("RTT1.TXT", O_BINARY) == 20);
  EXPECT_TEXT(c, buffer, "line one\r\nline two\r\n");
  end_check(c);

  begin_check(c, "text read drops CR");
  EXPECT(c, slurp("RTT1.TXT", O_TEXT) == 18);
  EXPECT_TEXT(c, buffer, "line one\nline two\n");
  EXPECT(c, write_file("RTT1.TXT", "a\r\r\nb\rc\n", O_BINARY));
  EXPECT(c, slurp("RTT1.TXT", O_TEXT) == 5);
  EXPECT_TEXT(c, buffer, "a\nbc\n");
  // One call gives as many bytes as asked while the file has them.
  int fd = open("RTT1.TXT", O_RDONLY | O_TEXT);
  memset(buffer, 0, sizeof buffer);
  EXPECT(c, read(fd, buffer, 4) == 4);
  EXPECT_TEXT(c, buffer, "a\nbc");
  EXPECT(c, read(fd, buffer, 4) == 1 && buffer[0] == '\n');
  EXPECT(c, read(fd, buffer, 4) == 0);
  close(fd);
  end_check(c);

  begin_check(c, "text read ends at Ctrl-Z");
  EXPECT(c, write_file("RTT1.TXT",
                       "abc\x1a"
                       "def",
                       O_BINARY));
  EXPECT(c, slurp("RTT1.TXT", O_TEXT) == 3);
  EXPECT_TEXT(c, buffer, "abc");
  EXPECT(c, slurp("RTT1.TXT", O_BINARY) == 7);
  fd = open("RTT1.TXT", O_RDONLY | O_TEXT);
  EXPECT(c, read(fd, buffer, 10) == 3 && read(fd, buffer, 10) == 0);
  EXPECT(c, lseek(fd, 1, SEEK_SET) == 1 && read(fd, buffer, 10) == 2);
  close(fd);
  end_check(c);
}

void check_append_and_seek() {
  Check c;
  begin_check(c, "append writes at the end");
  EXPECT(c, write_file("RTT2.TXT", "one\n", O_TEXT));
  int fd = open("RTT2.TXT", O_WRONLY | O_APPEND | O_TEXT);
  EXPECT(c, fd >= 0);
  lseek(fd, 0, SEEK_SET);
  EXPECT(c, write(fd, "two\n", 4) == 4);
  lseek(fd, 1, SEEK_SET);
  EXPECT(c, write(fd, "three\n", 6) == 6);
  close(fd);
  fd = open("RTT2.TXT", O_WRONLY | O_CREAT | O_APPEND, S_IREAD | S_IWRITE);
  EXPECT(c, write(fd, "four", 4) == 4);
  close(fd);
  EXPECT(c, slurp("RTT2.TXT", O_BINARY) == 21);
  EXPECT_TEXT(c, buffer, "one\r\ntwo\r\nthree\r\nfour");
  // A missing file is created by an append open with O_CREAT.
  unlink("RTT3.TXT");
  fd = open("RTT3.TXT", O_WRONLY | O_CREAT | O_APPEND | O_TEXT, S_IREAD | S_IWRITE);
  EXPECT(c, fd >= 0 && write(fd, "x\n", 2) == 2);
  close(fd);
  EXPECT(c, slurp("RTT3.TXT", O_BINARY) == 3);
  end_check(c);

  begin_check(c, "seek");
  fd = open("RTT2.TXT", O_RDWR);
  EXPECT(c, lseek(fd, 0, SEEK_END) == 21);
  EXPECT(c, lseek(fd, 5, SEEK_SET) == 5 && read(fd, buffer, 3) == 3 && memcmp(buffer, "two", 3) == 0);
  EXPECT(c, lseek(fd, -3, SEEK_CUR) == 5 && lseek(fd, 0, SEEK_CUR) == 5);
  EXPECT(c, lseek(fd, -4, SEEK_END) == 17 && read(fd, buffer, 10) == 4 && memcmp(buffer, "four", 4) == 0);
  EXPECT(c, lseek(fd, 30, SEEK_SET) == 30 && write(fd, "Z", 1) == 1 && lseek(fd, 0, SEEK_END) == 31);
  // Writing no bytes leaves the file as it is.
  EXPECT(c, lseek(fd, 2, SEEK_SET) == 2 && write(fd, "", 0) == 0 && lseek(fd, 0, SEEK_END) == 31);
  EXPECT(c, lseek(fd, 0, 7) == -1 && errno == EINVAL);
  close(fd);
  EXPECT(c, lseek(fd, 0, SEEK_SET) == -1 && errno == EBADF);
  end_check(c);
}

void check_delete_and_errors() {
  Check c;
  begin_check(c, "delete");
  EXPECT(c, unlink("RTT1.TXT") == 0 && unlink("RTT2.TXT") == 0 && unlink("RTT3.TXT") == 0);
  EXPECT(c, open("RTT1.TXT", O_RDONLY) == -1 && errno == ENOENT);
  EXPECT(c, unlink("RTT1.TXT") == -1 && errno == ENOENT);
  end_check(c);

  begin_check(c, "exclusive creation");
  int fd = open("RTT4.TXT", O_WRONLY | O_CREAT | O_EXCL, S_IREAD);
  EXPECT(c, fd >= 0 && write(fd, "ro", 2) == 2);
  close(fd);
  EXPECT(c, open("RTT4.TXT", O_WRONLY | O_CREAT | O_EXCL, S_IREAD | S_IWRITE) == -1 && errno == EEXIST);
  // Whether DOS then refuses writing depends on the DOS (DOSBox keeps no
  // attributes on a mounted folder): only clearing the attribute is checked.
  EXPECT(c, slurp("RTT4.TXT", O_BINARY) == 2);
  EXPECT(c, set_attributes("RTT4.TXT", 0) && (get_attributes("RTT4.TXT") & 0x01) == 0);
  EXPECT(c, unlink("RTT4.TXT") == 0);
  EXPECT(c, write_file("RTT4.TXT", "longer text", O_BINARY) && write_file("RTT4.TXT", "short", O_BINARY));
  EXPECT(c, slurp("RTT4.TXT", O_BINARY) == 5);
  unlink("RTT4.TXT");
  EXPECT(c, close(fd) == -1 && errno == EBADF);
  EXPECT(c, open("NOSUCHDI\\X.TXT", O_RDONLY) == -1 && errno == ENOENT);
  end_check(c);

  begin_check(c, "missing file gives ENOENT and perror's text");
  errno = 0;
  EXPECT(c, open("NOSUCH.TXT", O_RDONLY) == -1);
  EXPECT(c, errno == ENOENT);
  EXPECT_TEXT(c, strerror(errno), "No such file or directory");
  // perror writes to handle 2: point it at a file for the moment.
  union REGS r;
  r.h.ah = 0x45;
  r.x.bx = 2;
  int86(0x21, &r, &r);
  uint16_t saved = r.x.ax;
  fd = open("RTT5.TXT", O_RDWR | O_CREAT | O_TRUNC, S_IREAD | S_IWRITE);
  r.h.ah = 0x46;
  r.x.bx = (uint16_t)fd;
  r.x.cx = 2;
  int86(0x21, &r, &r);
  perror("open NOSUCH.TXT");
  errno = EACCES;
  perror(0);
  r.h.ah = 0x46;
  r.x.bx = saved;
  r.x.cx = 2;
  int86(0x21, &r, &r);
  close(saved);
  close(fd);
  slurp("RTT5.TXT", O_BINARY);
  EXPECT_TEXT(c, buffer, "open NOSUCH.TXT: No such file or directory\r\nPermission denied\r\n");
  unlink("RTT5.TXT");
  EXPECT_TEXT(c, strerror(EBADF), "Bad file descriptor");
  EXPECT_TEXT(c, strerror(9999), "Unknown error 9999");
  end_check(c);
}

}  // namespace

void check_files() {
  check_modes();
  check_append_and_seek();
  check_delete_and_errors();
}
