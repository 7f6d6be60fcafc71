// MOVSD.COM: REP MOVSD of 16,384 doublewords (64 KiB) from the segment
// 64 KiB above the program to the one above that, once for every count of
// the word at `rounds`, which the benchmark sets; then ends (at once for 0).
        .code16
        .text
start:
        mov     rounds, %dx
        test    %dx, %dx
        jz      done
        mov     %cs, %ax
        add     $0x1000, %ax
        mov     %ax, %ds
        add     $0x1000, %ax
        mov     %ax, %es
round:
        xor     %si, %si
        xor     %di, %di
        mov     $16384, %cx
        cld
        rep movsl
        dec     %dx
        jnz     round
done:   mov     $0x4C00, %ax
        int     $0x21
        .balign 2
rounds:  .word 1
