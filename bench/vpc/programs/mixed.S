// MIXED.COM: guest code of the usual kind, a short string move, a call,
// reads and writes of memory, in a loop of 24 instructions (counting each
// iteration of the REP MOVSW as one), run 1,000 times for every count of
// the word at `rounds`, which the benchmark sets; then ends (at once for 0).
// The data the loop writes lies 64 KiB above the code, as a compiled
// program's data lies apart from its code: Unicorn sends every write to a
// page that holds translated code through its slow check for code that is
// written (some 20 times the cost of the instruction), which DOSBox does not.
        .code16
        .set    counter, 0x0100
        .text
start:
        mov     rounds, %dx
        test    %dx, %dx
        jz      done
        mov     %cs, %ax
        add     $0x1000, %ax
        mov     %ax, %es
round:
        mov     $1000, %bp
step:
        mov     $source, %si
        xor     %di, %di
        mov     $8, %cx
        cld
        rep movsw
        call    work
        mov     %es:counter, %ax
        add     $3, %ax
        mov     %ax, %es:counter
        dec     %bp
        jnz     step
        dec     %dx
        jnz     round
done:   mov     $0x4C00, %ax
        int     $0x21
work:
        push    %bx
        mov     %es:counter + 2, %bx
        inc     %bx
        mov     %bx, %es:counter + 2
        pop     %bx
        ret
        .balign 2
rounds:  .word 1
source:  .fill 16, 1, 0x5A
