// REGS.COM: guest code that only reads memory and works in registers, a
// loop of 10 instructions run 1,000 times for every count of the word at
// `rounds`, which the benchmark sets; then ends (at once for 0). Beside
// mixed.S it shows what the writes cost.
        .code16
        .text
start:
        mov     rounds, %dx
        test    %dx, %dx
        jz      done
round:
        mov     $1000, %bp
step:
        mov     source, %ax
        add     %ax, %bx
        xor     %cx, %bx
        inc     %cx
        mov     source + 2, %di
        add     %di, %si
        shl     $1, %si
        sub     %bx, %si
        dec     %bp
        jnz     step
        dec     %dx
        jnz     round
done:   mov     $0x4C00, %ax
        int     $0x21
        .balign 2
rounds:  .word 1
source:  .word 0x1234, 0x5678
