// Talks to COM1 as a dialler's driver does: 1200 bit/s 8N1, the received
// bytes taken by the IRQ 4 handler, the bytes sent by polling THR empty.
//   0700h  word  bytes received so far
//   0702h  word  INT 08h ticks counted while it ran
//   0800h  ...   the bytes received
//   0900h  ...   the text to send, NUL-terminated (written by the test)
        .code16
        .text
        .set base, 0x3F8
start:
        cli
        xor %ax, %ax
        mov %ax, %es
        movw $on_receive, %es:0x0C*4
        mov %cs, %es:0x0C*4+2
        movw %es:0x08*4, %ax
        mov %ax, old_timer
        movw %es:0x08*4+2, %ax
        mov %ax, old_timer+2
        movw $on_timer, %es:0x08*4
        mov %cs, %es:0x08*4+2
        mov $base+3, %dx
        mov $0x83, %al
        out %al, %dx
        mov $base, %dx
        mov $0x60, %al
        out %al, %dx
        inc %dx
        xor %al, %al
        out %al, %dx
        mov $base+3, %dx
        mov $0x03, %al
        out %al, %dx
        mov $base+4, %dx
        mov $0x0B, %al
        out %al, %dx
        in $0x21, %al
        and $0xEF, %al
        out %al, $0x21
        mov $base+1, %dx
        mov $0x01, %al
        out %al, %dx
        sti
        mov $0x0900, %si
send:
        mov (%si), %bl
        test %bl, %bl
        jz idle
        mov $base+5, %dx
1:      in %dx, %al
        test $0x20, %al
        jz 1b
        mov $base, %dx
        mov %bl, %al
        out %al, %dx
        inc %si
        jmp send
idle:
        hlt
        jmp idle

on_receive:
        push %ax
        push %bx
        push %dx
        mov $0x20, %al
        out %al, $0x20
        mov $base, %dx
        in %dx, %al
        mov 0x0700, %bx
        mov %al, 0x0800(%bx)
        incw 0x0700
        pop %dx
        pop %bx
        pop %ax
        iret

on_timer:
        incw %cs:0x0702
        ljmp *%cs:old_timer

old_timer:
        .word 0, 0
