// The resident service of RTCHILD on INT 61h:
//   AH = 1: AX := BX + CX + the number of calls so far (from 0)
//   AH = 2: copies the text "resident text" and its NUL to ES:DI, AX := 0
//   other:  AX := FFFFh
#ifndef QVN_RTCHILD_TSR_RESIDENT_H
#define QVN_RTCHILD_TSR_RESIDENT_H

const unsigned char tsr_vector = 0x61;

void tsr_install();

#endif
