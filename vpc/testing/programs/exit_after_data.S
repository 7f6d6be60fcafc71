// Jumps over a data byte, then ends at once through INT 21h 4Ch with AL as
// it was at the start.
        .code16
        .text
        jmp 1f
        .byte 0
1:      mov $0x4C, %ah
        int $0x21
