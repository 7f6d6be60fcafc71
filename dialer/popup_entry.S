// The dialer's pop-up entry, called by the loader like an interrupt handler
// (flags pushed, far call), and the way out of a pop-up that the index
// library's fatal report ends.
        .code16

        .data
        .balign 4
        .globl  popup_stack_sp, popup_stack_ss
popup_stack_sp: .long 0
popup_stack_ss: .word 0
caller_ss:      .word 0
caller_esp:     .long 0
catch_esp:      .long 0

        .text
        .globl  popup_entry
popup_entry:
        pushal
        pushw   %es
        pushw   %ds
        pushw   %fs
        pushw   %gs
        movw    %cs, %ax
        movw    %ax, %ds
        // The loader's stack is small: the pop-up runs below the stack
        // pointer recorded at registration. Neither stack switch may be
        // interrupted between SS and SP.
        cli
        movw    %ss, caller_ss
        movl    %esp, caller_esp
        movw    popup_stack_ss, %ss
        movl    popup_stack_sp, %esp
        sti
        movw    %ax, %es
        cld
        calll   popup_body
        cli
        movw    caller_ss, %ss
        movl    caller_esp, %esp
        sti
        popw    %gs
        popw    %fs
        popw    %ds
        popw    %es
        popal
        iretw

// int popup_catch(void (*run)(void)): runs run and gives 0, or 1 when
// popup_throw left it.
        .globl  popup_catch
popup_catch:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        movl    %esp, catch_esp
        calll   *20(%esp)
        xorl    %eax, %eax
1:      popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        retl

// void popup_throw(void): back to the popup_catch now running, which then
// gives 1.
        .globl  popup_throw
popup_throw:
        movl    catch_esp, %esp
        movl    $1, %eax
        jmp     1b
