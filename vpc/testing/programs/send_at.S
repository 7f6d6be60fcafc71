// SENDAT.COM: sends "AT" and CR on COM1, polling THR empty, then waits for a
// key with INT 16h 00h and ends with return code 0.
        .code16
        .text
        mov $text, %si
next:
        lodsb
        test %al, %al
        jz done
        mov %al, %bl
        mov $0x3FD, %dx
1:      in %dx, %al
        test $0x20, %al
        jz 1b
        mov $0xF8, %dl
        mov %bl, %al
        out %al, %dx
        jmp next
done:
        mov $0x00, %ah
        int $0x16
        mov $0x4C00, %ax
        int $0x21
text:
        .asciz "AT\r"
