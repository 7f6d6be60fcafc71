/* Basic types of the DOS runtime. */
#ifndef QVN_RT_SYS_TYPES_H
#define QVN_RT_SYS_TYPES_H

#include <stddef.h>

typedef long off_t;
typedef int ssize_t;
typedef unsigned short mode_t;

#endif
