// Hooks the keyboard intercept (INT 15h 4Fh): the code of A pressed is taken
// away, the code of B pressed is changed into that of C; everything else goes
// on to the previous handler. The main line reads keys.
//   0702h  word  keys read
//   0800h  words the keys read
        .code16
        .text
#include "hook_and_read_keys.inc"
        HOOK_AND_READ_KEYS 0x15, on_intercept, old15, 0x00

on_intercept:
        cmp $0x4F, %ah
        jne chain
        cmp $0x1E, %al
        jne 1f
        // The carry flag of the caller's flags, under IP and CS: clear.
        push %bp
        mov %sp, %bp
        andw $0xFFFE, 6(%bp)
        pop %bp
        iret
1:      cmp $0x30, %al
        jne chain
        mov $0x2E, %al
chain:
        ljmp *%cs:old15

old15:  .word 0, 0
