// The start-up's side of the kernel (given back to DOS with the rest of the
// start-up): the first registration's entry, the calls from C++ into the
// kernel's register-based routines and into the XMS driver, and the hooks
// in force while the dialer runs as a child.
        .code16

        .data
        .balign 4
caller_esp:     .long 0
caller_ss:      .word 0
registration_result: .word 0
prev_int24:     .long 0
prev_int1b:     .long 0
prev_int23:     .long 0

// Installed while the dialer runs as a child; afterwards in force in every
// pop-up through the vector table saved at registration.
        .globl  exec_hooks
exec_hooks:
        .byte   0x24
        .word   prev_int24, int24_handler
        .byte   0x1B
        .word   prev_int1b, break_handler
        .byte   0x23
        .word   prev_int23, break_handler
        .byte   0
        .word   0, 0

        .text

// INT 2Fh AX = F201h before the loader is registered: only while the
// start-up waits for its child. The swap image is built on a stack of the
// loader's, so the dialer's stack needs room for the interrupt's frame
// alone.
        .globl  first_registration_entry
first_registration_entry:
        cmpw    $0, %cs:registration_stack_top
        je      refuse_registration
        movl    %esp, %cs:caller_esp
        movw    %ss, %cs:caller_ss
        movw    %cs, %ax
        movw    %ax, %ss
        movzwl  %cs:registration_stack_top, %esp
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ax, %ds
        movzwl  %bx, %ebx
        pushl   %ebx
        movw    %es, %bx
        pushl   %ebx
        movw    %ax, %es
        cld
        calll   first_registration
        addl    $8, %esp
        movw    %ax, registration_result
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        cli
        movw    %cs:caller_ss, %ss
        movl    %cs:caller_esp, %esp
        movw    %cs:registration_result, %ax
        iretw

// uint32_t kernel_call(void (*routine)(void), uint16_t ax): the routine
// with AX, interrupts disabled; its AX in the low half, its carry as bit 16.
        .globl  kernel_call
kernel_call:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushw   %es
        pushw   %fs
        pushw   %gs
        pushfw
        movw    28(%esp), %bx
        movw    32(%esp), %ax
        cli
        callw   *%bx
        sbbl    %ecx, %ecx
        andl    $0x10000, %ecx
        movzwl  %ax, %eax
        orl     %ecx, %eax
        popfw
        popw    %gs
        popw    %fs
        popw    %es
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        retl

// uint16_t xms_call(uint16_t ax, uint16_t dx, uint16_t si, uint16_t* dx_out)
        .globl  xms_call
xms_call:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushw   %ds
        movw    22(%esp), %ax
        movw    26(%esp), %dx
        movw    30(%esp), %si
        lcallw  *%cs:xms_entry
        popw    %ds
        movl    32(%esp), %ecx
        testl   %ecx, %ecx
        jz      1f
        movw    %dx, (%ecx)
1:      movzwl  %ax, %eax
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        retl
