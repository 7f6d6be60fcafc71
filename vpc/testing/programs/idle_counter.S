// Hooks INT 28h with a handler that counts its calls (the word at `count`)
// and chains to the previous handler, then stays resident with 20h
// paragraphs.
        .code16
        .text
        mov $0x3528, %ax
        int $0x21
        mov %bx, previous
        mov %es, previous+2
        mov $on_idle, %dx
        mov $0x2528, %ax
        int $0x21
        mov $0x0020, %dx
        mov $0x3100, %ax
        int $0x21
on_idle:
        incw %cs:count
        ljmp *%cs:previous
previous:
        .word 0, 0
count:
        .word 0
