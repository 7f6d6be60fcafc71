// A keyboard hook in front of the BIOS that reads port 60h first, keeps the
// code, spends a while (under a millisecond) and then chains to the BIOS,
// which reads port 60h again. The main line reads keys.
//   0702h  word  keys read
//   0704h  word  codes the hook saw
//   0800h  words the keys read
//   4000h  bytes the codes the hook saw
        .code16
        .text
#include "hook_and_read_keys.inc"
        HOOK_AND_READ_KEYS 0x09, on_key, old09, 0x00

on_key:
        push %ax
        push %cx
        push %di
        push %ds
        push %cs
        pop %ds
        in $0x60, %al
        mov 0x0704, %di
        mov %al, 0x4000(%di)
        incw 0x0704
        mov $3000, %cx
1:      loop 1b
        pop %ds
        pop %di
        pop %cx
        pop %ax
        ljmp *%cs:old09

old09:  .word 0, 0
