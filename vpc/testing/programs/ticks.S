// Counts timer ticks through INT 1Ch and waits with HLT.
//   0700h  word  INT 1Ch calls counted
//   0704h  word  when AH = 1: AL is written to the 8259's mask register
//   0706h  word  when not 0: channel 0 of the timer is set to this divisor
//   0708h  byte  the 8259's mask register, read at each tick
//   070Ah  byte  the 8259's in-service register, read at each tick
        .code16
        .text
start:
        cli
        xor %ax, %ax
        mov %ax, %es
        movw $on_tick, %es:0x1C*4
        mov %cs, %es:0x1C*4+2
        mov 0x0704, %ax
        cmp $1, %ah
        jne 1f
        out %al, $0x21
1:      mov 0x0706, %bx
        test %bx, %bx
        jz 2f
        mov $0x36, %al
        out %al, $0x43
        mov %bl, %al
        out %al, $0x40
        mov %bh, %al
        out %al, $0x40
2:      sti
wait:
        hlt
        jmp wait

on_tick:
        push %ds
        push %ax
        push %cs
        pop %ds
        incw 0x0700
        in $0x21, %al
        mov %al, 0x0708
        mov $0x0B, %al
        out %al, $0x20
        in $0x20, %al
        mov %al, 0x070A
        mov $0x0A, %al
        out %al, $0x20
        pop %ax
        pop %ds
        iret
