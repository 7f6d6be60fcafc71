/* Permission bits for open(..., O_CREAT, mode). DOS knows only one: a file
   created without S_IWRITE gets the read-only attribute. */
#ifndef QVN_RT_SYS_STAT_H
#define QVN_RT_SYS_STAT_H

#include <sys/types.h>

#define S_IREAD 0400
#define S_IWRITE 0200
#define S_IRUSR S_IREAD
#define S_IWUSR S_IWRITE

#endif
