// Makes a list of interrupt calls and keeps what each returned.
//   0800h  word      number of calls
//   0802h  16 bytes  per call: +0 interrupt number, +2 AX, +4 BX, +6 CX,
//                    +8 DX, +10 BP (ES = DS = this segment); after the call
//                    +2..+8 hold AX-DX, +12 FLAGS, +14 the value 1
// Ends with CLI and HLT.
        .code16
        .text
start:
        sti
        movw $0x0802, current
next:
        cmpw $0, 0x0800
        je done
        decw 0x0800
        mov current, %si
        xor %ah, %ah
        mov (%si), %al
        mov %ax, %di
        shl $1, %di
        add %ax, %di
        add $int_table, %di
        mov %di, target
        mov 2(%si), %ax
        mov 4(%si), %bx
        mov 6(%si), %cx
        mov 8(%si), %dx
        mov 10(%si), %bp
        call *target
        pushf
        mov current, %si
        mov %ax, 2(%si)
        mov %bx, 4(%si)
        mov %cx, 6(%si)
        mov %dx, 8(%si)
        pop %ax
        mov %ax, 12(%si)
        movw $1, 14(%si)
        addw $16, current
        jmp next
done:
        cli
        hlt

current: .word 0
target:  .word 0

// INT n; RET for every n, three bytes each (as bytes: the assembler would
// make INT 3 a one-byte instruction).
int_table:
        .set n, 0
        .rept 256
        .byte 0xCD, n, 0xC3
        .set n, n + 1
        .endr
