// Hooks INT 16h so that function 00h gives "V" for every "q", then stays
// resident with 20h paragraphs.
        .code16
        .text
        mov $0x3516, %ax
        int $0x21
        mov %bx, previous
        mov %es, previous+2
        mov $on_keyboard, %dx
        mov $0x2516, %ax
        int $0x21
        mov $0x0020, %dx
        mov $0x3100, %ax
        int $0x21
on_keyboard:
        cmp $0x00, %ah
        jne chain
        pushf
        lcall *%cs:previous
        cmp $'q', %al
        jne 1f
        mov $'V', %al
1:      iret
chain:
        ljmp *%cs:previous
previous:
        .word 0, 0
