// ECHOKEYS.COM: reads keys with INT 16h 00h and writes each character with
// INT 21h 02h until Esc, then ends with return code 7.
        .code16
        .text
next:
        mov $0x00, %ah
        int $0x16
        cmp $0x1B, %al
        je done
        mov %al, %dl
        mov $0x02, %ah
        int $0x21
        jmp next
done:
        mov $0x4C07, %ax
        int $0x21
