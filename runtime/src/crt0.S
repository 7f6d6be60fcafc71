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

no_memory:
        movw    $no_memory_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4cff, %ax
        int     $0x21

        .section .rodata.no_memory_text,"a",@progbits
no_memory_text:
        .ascii  "Not enough memory\r\n$"
