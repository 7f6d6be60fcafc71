// Calls out of the program: to a vector as an interrupt (flags pushed), or
// far. While the call runs, qvn_stack_floor marks the stack in use below the
// caller, so that a handler of this program entered meanwhile on a foreign
// stack does not overwrite it (the callee may still push a little on our
// stack before it switches to its own: FLOOR_MARGIN).
//
// InterruptFrame offsets used by chain_interrupt:
        .code16
        .set    FR_EDI, 0
        .set    FR_ESI, 4
        .set    FR_EBP, 8
        .set    FR_EBX, 16
        .set    FR_EDX, 20
        .set    FR_ECX, 24
        .set    FR_EAX, 28
        .set    FR_GS, 32
        .set    FR_FS, 34
        .set    FR_ES, 36
        .set    FR_DS, 38
        .set    FR_FLAGS, 46
        .set    FLOOR_MARGIN, 128
        .set    NOT_IF_TF, 0xFCFF

        .section .resident.data.qvn_stack_floor,"aw",@progbits
        .globl  qvn_stack_floor
        .balign 2
qvn_stack_floor:
        .word   0

// void chain_interrupt(struct FarPtr vector, struct InterruptFrame* frame)
        .section .resident.text.chain_interrupt,"ax",@progbits
        .globl  chain_interrupt
chain_interrupt:
        pushfw
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %fs
        pushw   %gs
        pushw   qvn_stack_floor
        // return address at 24, vector at 28, frame at 32
        movw    %sp, %ax
        subw    $FLOOR_MARGIN, %ax
        movw    %ax, qvn_stack_floor
        movl    28(%esp), %eax
        movzwl  32(%esp), %ebx
        pushl   %eax
        pushl   %ebx
        // The callee starts as after INT: IF and TF clear.
        pushw   FR_FLAGS(%ebx)
        andw    $NOT_IF_TF, (%esp)
        popfw
        pushw   FR_DS(%ebx)
        pushl   FR_EBX(%ebx)
        pushw   FR_FLAGS(%ebx)
        movl    FR_EAX(%ebx), %eax
        movl    FR_ECX(%ebx), %ecx
        movl    FR_EDX(%ebx), %edx
        movl    FR_ESI(%ebx), %esi
        movl    FR_EDI(%ebx), %edi
        movl    FR_EBP(%ebx), %ebp
        movw    FR_ES(%ebx), %es
        movw    FR_FS(%ebx), %fs
        movw    FR_GS(%ebx), %gs
        // stack: flags image 0, EBX 2, DS 6, frame 8, vector 12
        movw    6(%esp), %ds
        movl    2(%esp), %ebx
        lcallw  *%ss:12(%esp)
        // the callee's IRET took the flags image: EBX 0, DS 4, frame 6
        pushfw
        movzwl  %sp, %esp
        movl    %ebx, 2(%esp)
        movw    %ds, 6(%esp)
        movw    %cs, %bx
        movw    %bx, %ds
        movzwl  8(%esp), %ebx
        movl    %eax, FR_EAX(%ebx)
        movl    %ecx, FR_ECX(%ebx)
        movl    %edx, FR_EDX(%ebx)
        movl    %esi, FR_ESI(%ebx)
        movl    %edi, FR_EDI(%ebx)
        movl    %ebp, FR_EBP(%ebx)
        movw    %es, FR_ES(%ebx)
        movw    %fs, FR_FS(%ebx)
        movw    %gs, FR_GS(%ebx)
        popw    FR_FLAGS(%ebx)
        popl    FR_EBX(%ebx)
        popw    FR_DS(%ebx)
        addl    $8, %esp
        movw    %cs, %ax
        movw    %ax, %es
        popw    qvn_stack_floor
        popw    %gs
        popw    %fs
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        popfw
        retl

// void call_interrupt(struct FarPtr vector)
        .section .resident.text.call_interrupt,"ax",@progbits
        .globl  call_interrupt
call_interrupt:
        pushfw
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        pushw   qvn_stack_floor
        // return address at 44, vector at 48
        movw    %sp, %ax
        subw    $FLOOR_MARGIN, %ax
        movw    %ax, qvn_stack_floor
        pushfw
        pushfw
        andw    $NOT_IF_TF, (%esp)
        popfw
        lcallw  *%ss:50(%esp)
        movzwl  %sp, %esp
        popw    %cs:qvn_stack_floor
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        popfw
        retl

// void far_call(struct FarPtr target)
        .section .resident.text.far_call,"ax",@progbits
        .globl  far_call
far_call:
        pushfw
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        pushw   qvn_stack_floor
        movw    %sp, %ax
        subw    $FLOOR_MARGIN, %ax
        movw    %ax, qvn_stack_floor
        lcallw  *%ss:48(%esp)
        movzwl  %sp, %esp
        popw    %cs:qvn_stack_floor
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        popfw
        retl
