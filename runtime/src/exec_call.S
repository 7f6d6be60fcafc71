// int qvn_exec_call(const char* path, const struct ExecBlock* block)
// EXEC (4B00h). Older DOS versions return from it with every register but
// CS:IP changed, so SS:SP are put back from a code-segment copy (in a .COM,
// CS = SS). Gives 0, or the DOS error code negated.
        .code16
        .section .data.qvn_exec_sp,"aw",@progbits
        .balign 2
exec_sp:
        .word   0

        .section .text.qvn_exec_call,"ax",@progbits
        .globl  qvn_exec_call
qvn_exec_call:
        pushfw
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        // return address at 26, path at 30, block at 34
        movw    30(%esp), %dx
        movw    34(%esp), %bx
        movw    %sp, %cs:exec_sp
        movw    $0x4B00, %ax
        int     $0x21
        cli
        movw    %cs, %bx
        movw    %bx, %ss
        movw    %cs:exec_sp, %sp
        sti
        movzwl  %sp, %esp
        movzwl  %ax, %eax
        jnc     1f
        negl    %eax
        jmp     2f
1:      xorl    %eax, %eax
2:      popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        popfw
        cld
        retl
