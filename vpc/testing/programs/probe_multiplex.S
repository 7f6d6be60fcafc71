// Asks for the resident loader with INT 2Fh AX=F200h and ends with AL as its
// return code: 0 when nobody answers.
        .code16
        .text
        mov $0xF200, %ax
        int $0x2F
        mov $0x4C, %ah
        int $0x21
