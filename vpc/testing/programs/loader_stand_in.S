// Stays resident with an INT 2Fh handler that answers the multiplex group
// F2h as a resident loader does (AL = FFh for F200h, AX = 0 for the others)
// and counts the calls of each function in the bytes from `counts`; any
// other group goes on to the previous handler. A test may patch the word at
// `answer`, what every function but F200h returns in AX.
        .code16
        .text
        mov $0x352F, %ax
        int $0x21
        mov %bx, previous
        mov %es, previous+2
        mov $on_multiplex, %dx
        mov $0x252F, %ax
        int $0x21
        mov $0x0020, %dx
        mov $0x3100, %ax
        int $0x21
on_multiplex:
        cmp $0xF2, %ah
        jne chain
        push %bx
        xor %bx, %bx
        mov %al, %bl
        incb %cs:counts(%bx)
        pop %bx
        cmp $0, %al
        .byte 0xB8              // mov ax, (the answer)
answer:
        .word 0
        jne 1f
        mov $0xFF, %al
1:      iret
chain:
        ljmp *%cs:previous
previous:
        .word 0, 0
counts:
        .byte 0, 0, 0, 0
