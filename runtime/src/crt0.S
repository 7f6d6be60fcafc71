// Start-up of a .COM program. DOS enters at 100h with CS = DS = ES = SS =
// the PSP and the largest free memory block given to the program (PSP:2 is
// the first segment beyond it).
        .code16

        .section .startup,"ax",@progbits
        .globl _start
_start:
        jmp     qvn_start

        .weak   _Z4mainiPPc
        .weak   _Z4mainv
        .weak   main

        .text
qvn_start:
        cld
        // Everything else is 386 code: on an 8086 or a 286 say so and end.
        // FLAGS bits 12-15 read as ones on an 8086 and cannot be set in
        // real mode on a 286.
        pushfw
        popw    %ax
        movw    %ax, %bx
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      not_386
        orw     $0x7000, %bx
        pushw   %bx
        popfw
        pushfw
        popw    %ax
        testw   $0x7000, %ax
        jz      not_386
        andw    $0x0FFF, %bx
        pushw   %bx
        popfw

        movw    %cs, %ax
        movw    %ds:2, %dx
        subw    %ax, %dx
        cmpw    $__image_paragraphs, %dx
        jb      no_memory

        cli
        movl    $__stack_top, %esp
        sti

        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorw    %ax, %ax
        rep stosb

        xorl    %ebp, %ebp
        calll   qvn_crt_init
        pushl   qvn_argv
        pushl   qvn_argc
        // Freestanding C++ does not treat main specially: it is mangled as
        // any function. Whichever form the program defines is called.
        movl    $_Z4mainiPPc, %eax
        testl   %eax, %eax
        jnz     1f
        movl    $_Z4mainv, %eax
        testl   %eax, %eax
        jnz     1f
        movl    $main, %eax
1:      calll   *%eax
        addl    $8, %esp
        pushl   %eax
        calll   exit

not_386:
        movw    $not_386_text, %dx
        jmp     1f
no_memory:
        movw    $no_memory_text, %dx
1:      movb    $0x09, %ah
        int     $0x21
        movw    $0x4cff, %ax
        int     $0x21

        .section .rodata.no_memory_text,"a",@progbits
no_memory_text:
        .ascii  "Not enough memory\r\n$"
not_386_text:
        .ascii  "This program needs a 386 or later\r\n$"
