// Reads keys through INT 16h for ever and keeps them.
//   0700h  word  INT 1Bh (Ctrl-Break) calls counted
//   0702h  word  keys read
//   0704h  word  flags: bit 0 do not read (wait with HLT), bit 1 echo the
//                character through INT 10h 0Eh
//   0706h  byte  INT 16h function used to read (00h or 10h)
//   0800h  words the keys read, AH scan code, AL character
        .code16
        .text
start:
        xor %ax, %ax
        mov %ax, %es
        movw $on_break, %es:0x1B*4
        mov %cs, %es:0x1B*4+2
        push %cs
        pop %es
        sti
loop:
        testw $1, 0x0704
        jz read
        hlt
        jmp loop
read:
        mov 0x0706, %ah
        int $0x16
        mov 0x0702, %di
        shl $1, %di
        mov %ax, 0x0800(%di)
        incw 0x0702
        testw $2, 0x0704
        jz loop
        mov $0x0E, %ah
        xor %bx, %bx
        int $0x10
        jmp loop

on_break:
        push %ds
        push %cs
        pop %ds
        incw 0x0700
        pop %ds
        iret
