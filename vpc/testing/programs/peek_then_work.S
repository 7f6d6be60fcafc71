// PEEKWORK.COM: asks INT 16h 01h once, then works for about four virtual
// seconds without asking again, and ends with return code 5.
        .code16
        .text
        mov $0x01, %ah
        int $0x16
        mov $0x0100, %bx
outer:
        xor %cx, %cx
inner:
        loop inner
        dec %bx
        jnz outer
        mov $0x4C05, %ax
        int $0x21
