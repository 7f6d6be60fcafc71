// A resident program's keyboard hook in front of the BIOS: Alt with the
// period key is taken away (acknowledged at ports 61h and 20h, not chained);
// every other code goes on to the BIOS. The main line reads keys with INT 16h
// 10h, which gives every key the BIOS stored.
//   0700h  word  hotkeys taken
//   0702h  word  keys read
//   0800h  words the keys read
        .code16
        .text
#include "hook_and_read_keys.inc"
        HOOK_AND_READ_KEYS 0x09, on_key, old09, 0x10

on_key:
        push %ax
        push %ds
        mov $0x40, %ax
        mov %ax, %ds
        mov 0x17, %ah
        and $0x0F, %ah
        in $0x60, %al
        cmp $0x0834, %ax
        jne chain
        push %cs
        pop %ds
        incw 0x0700
        in $0x61, %al
        mov %al, %ah
        or $0x80, %al
        out %al, $0x61
        mov %ah, %al
        out %al, $0x61
        mov $0x20, %al
        out %al, $0x20
        pop %ds
        pop %ax
        iret
chain:
        pop %ds
        pop %ax
        ljmp *%cs:old09

old09:  .word 0, 0
