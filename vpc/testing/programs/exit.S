// Ends at once through INT 21h 4Ch, with AL as it was at the start.
        .code16
        .text
        mov $0x4C, %ah
        int $0x21
