// Entry of the handlers that DOS_INTERRUPT_HANDLER defines. The handler's
// thunk has pushed the address of its InterruptHandlerBlock:
//   block+0  function (near, 32-bit pointer)
//   block+4  top of the handler's own stack
//   block+8  16-bit count of entries now running
// Frame (struct InterruptFrame, 48 bytes) as built here, from the lowest
// address: PUSHAD (32), GS FS ES DS (8), block (2), IP CS FLAGS (6).
        .code16
        .set    FRAME_SIZE, 48
        .set    BLOCK_AT, 40

        .section .resident.text.qvn_interrupt_entry,"ax",@progbits
        .globl  qvn_interrupt_entry
qvn_interrupt_entry:
        cli
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        pushal
        cld
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  %sp, %esi
        movw    %ss, %dx
        movzwl  %ss:BLOCK_AT(%esi), %ebx
        incw    8(%ebx)
        cmpw    %ax, %dx
        je      same_stack

        // A foreign stack: the handler's own one when it is not running
        // already, else below the stack in use when it left this program.
        movw    4(%ebx), %di
        cmpw    $1, 8(%ebx)
        je      1f
        movw    qvn_stack_floor, %di
1:      subw    $4, %di
        movw    %si, (%di)
        movw    %dx, 2(%di)
        subw    $FRAME_SIZE, %di
        movw    %di, %bp
        movw    $FRAME_SIZE/2, %cx
        movw    %dx, %ds
        rep movsw
        movw    %ax, %ds
        movw    %ax, %ss
        movzwl  %bp, %esp
        pushl   %esp
        calll   *(%ebx)
        addl    $4, %esp
        cli
        cld
        // Hand the frame back to the interrupted stack.
        movzwl  %sp, %esi
        movw    FRAME_SIZE(%si), %bp
        movw    FRAME_SIZE+2(%si), %dx
        movw    %bp, %di
        movw    %dx, %es
        movw    $FRAME_SIZE/2, %cx
        rep movsw
        decw    8(%ebx)
        movw    %dx, %ss
        movzwl  %bp, %esp
        jmp     leave_handler

same_stack:
        movzwl  %sp, %esp
        pushl   %esi
        calll   *(%ebx)
        addl    $4, %esp
        cli
        decw    8(%ebx)

leave_handler:
        popal
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        addw    $2, %sp
        iretw
