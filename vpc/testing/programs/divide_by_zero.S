// Divides by zero; the return code 0 after it is never reached.
        .code16
        .text
        mov $0, %ax
        div %al
        mov $0x4C00, %ax
        int $0x21
