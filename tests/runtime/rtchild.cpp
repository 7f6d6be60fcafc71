// RTCHILD.COM, run by RTTEST:
//   RTCHILD exit N   prints its arguments and ends with exit code N
//   RTCHILD tsr      installs the INT 61h service and stays resident
#include <dos.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/runtime/rtchild_tsr_resident.h"

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "exit") == 0) {
    printf("child: %d words, exit %s\n", argc - 1, argv[2]);
    return atoi(argv[2]);
  }
  if (argc == 2 && strcmp(argv[1], "tsr") == 0) {
    tsr_install();
    dos_keep(0, resident_paragraphs());
  }
  printf("child: bad command line\n");
  return 99;
}
