// Calls the interrupts the test has pointed at its ROM stubs and at this
// program, and hooks and chains INT 10h.
//   0700h  word  AX after INT 61h (a ROM stub that traps to the host)
//   0702h  word  INT 60h handler (in this program) calls counted
//   0704h  word  INT 10h hook calls counted
//   0706h  word  SS seen at `landing`
//   0708h  word  SP seen at `landing`
//   070Ah  word  1 when INT FFh executed here went through the vector table
//   070Ch  word  AX after INT 11h
//   070Eh  word  AX after INT 12h
        .code16
        .text
start:
        xor %ax, %ax
        mov %ax, %es
        movw $on_int60, %es:0x60*4
        mov %cs, %es:0x60*4+2
        movw $on_ff, %es:0xFF*4
        mov %cs, %es:0xFF*4+2
        // Hook INT 10h, keeping the BIOS's vector to chain to.
        mov %es:0x10*4, %ax
        mov %ax, old10
        mov %es:0x10*4+2, %ax
        mov %ax, old10+2
        cli
        movw $on_int10, %es:0x10*4
        mov %cs, %es:0x10*4+2
        sti
        mov $0x0E41, %ax
        xor %bx, %bx
        int $0x10
        // Restore it: the next call goes straight to the BIOS.
        cli
        mov old10, %ax
        mov %ax, %es:0x10*4
        mov old10+2, %ax
        mov %ax, %es:0x10*4+2
        sti
        mov $0x0E42, %ax
        int $0x10
        push %cs
        pop %es

        int $0x60
        int $0xFF
        int $0x11
        mov %ax, 0x070C
        int $0x12
        mov %ax, 0x070E
        mov $0x1234, %ax
        int $0x61
        mov %ax, 0x0700
        // The host's trap for INT 62h leaves at `landing` on a stack of its choosing.
        int $0x62
        cli
        hlt

        .org 0x0100
landing:
        mov %ss, %cs:0x0706
        mov %sp, %cs:0x0708
        cli
        hlt

on_int60:
        incw %cs:0x0702
        iret
on_ff:
        movw $1, %cs:0x070A
        iret
on_int10:
        incw %cs:0x0704
        ljmp *%cs:old10

old10:  .word 0, 0
