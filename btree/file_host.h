// What the host build of the file layer offers tests and benchmarks: counts
// of the calls that reach the system, an observer of every read and write,
// and a way to make one call fail as a full disk or a bad sector would.
#ifndef QVN_BTREE_FILE_HOST_H
#define QVN_BTREE_FILE_HOST_H

#include <stdint.h>

struct IndexIoCounters {
  int64_t reads;
  int64_t writes;
  int64_t read_bytes;
  int64_t write_bytes;
};
extern IndexIoCounters index_io_counters;

// op is 'r' (read), 'w' (write) or 'c' (close); position is the position
// that the last seek on fd reached (0 for a close).
typedef void (*IndexIoObserver)(char op, int16_t fd, int32_t position, int32_t count);
extern IndexIoObserver index_io_observer;

// Called before each read, write and close reaches the system; a non-zero
// result makes that call fail (errno EIO for a read, ENOSPC for a write,
// EBADF for a close) without touching the file.
typedef int (*IndexIoFault)(char op, int16_t fd, int32_t position);
extern IndexIoFault index_io_fault;

#endif
