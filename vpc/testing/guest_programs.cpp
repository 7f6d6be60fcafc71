// The programs are data; this file gives their library a source of its own.
#include "vpc/testing/guest_programs.h"
