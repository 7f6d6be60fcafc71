// RET42.COM: ends at once with return code 42.
        .code16
        .text
        mov $0x4C2A, %ax
        int $0x21
