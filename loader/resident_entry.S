// The loader's interrupt handlers and the few routines that need exact
// control of registers and stacks. All of it stays resident: the handlers
// reach their data through CS (the loader is one segment: CS = DS = SS = its
// PSP while it runs its own code).
        .code16
        .set    KERNEL_STACK_BYTES, 640
        .set    SHIFT_MASK, registration+6
        .set    SCAN_CODE, registration+7
        .set    ENTRY, registration+2
        .set    KBD_DATA, 0x60
        .set    KBD_CONTROL, 0x61
        .set    KBD_ACKNOWLEDGE, 0x80
        .set    PIC_COMMAND, 0x20
        .set    END_OF_INTERRUPT, 0x20
        .set    BIOS_DATA, 0x40
        .set    SHIFT_FLAGS, 0x17
        // The interrupt flag, bit 9 of FLAGS: bit 1 of the high byte.
        .set    FLAG_IF_HIGH, 0x02

        .data
        .balign 4
        .globl  prev_int08, prev_int28, prev_int09, prev_int13, prev_int10, prev_int2f
        .globl  prev_int24, prev_int1b, prev_int23
prev_int08:     .long 0
prev_int28:     .long 0
prev_int09:     .long 0
prev_int13:     .long 0
prev_int10:     .long 0
prev_int2f:     .long 0
prev_int24:     .long 0
prev_int1b:     .long 0
prev_int23:     .long 0
interrupted_esp: .long 0
caller_esp:     .long 0
interrupted_ss: .word 0
caller_ss:      .word 0
registration_result: .word 0

// Rows of HookEntry: vector, where the previous vector is kept, handler.
// The resident hooks in the order they are set; an end row with vector 0.
        .globl  resident_hooks, exec_hooks
resident_hooks:
        .byte   0x08
        .word   prev_int08, int08_handler
        .byte   0x28
        .word   prev_int28, int28_handler
        .byte   0x09
        .word   prev_int09, int09_handler
        .byte   0x13
        .word   prev_int13, int13_handler
        .byte   0x10
        .word   prev_int10, int10_handler
        .byte   0x2F
        .word   prev_int2f, int2f_handler
        .byte   0
        .word   0, 0
// Installed while the dialer runs as a child; afterwards in force in every
// pop-up through the vector table saved at registration.
exec_hooks:
        .byte   0x24
        .word   prev_int24, int24_handler
        .byte   0x1B
        .word   prev_int1b, break_handler
        .byte   0x23
        .word   prev_int23, break_handler
        .byte   0
        .word   0, 0

// The kernel's stack: activate_dialer, the dialer entry's first pushes
// before it changes stacks, DOS calls of the swap engine and the hardware
// interrupts that arrive meanwhile.
        .balign 4
kernel_stack_area:
        .space  KERNEL_STACK_BYTES
kernel_stack_top:

        .text

// INT 08h: the BIOS tick first (it acknowledges the 8259), then a pending
// pop-up starts when neither DOS nor the disk or video BIOS is busy.
        .globl  int08_handler
int08_handler:
        pushfw
        lcallw  *%cs:prev_int08
        cmpw    $0, %cs:hotkey_pending
        je      1f
        pushw   %ds
        pushw   %bx
        ldsw    %cs:indos_address, %bx
        cmpb    $0, (%bx)
        popw    %bx
        popw    %ds
        jne     1f
        cmpw    $0, %cs:int13_busy
        jne     1f
        cmpw    $0, %cs:int10_busy
        jne     1f
        call    activate_dialer
1:      iretw

// INT 28h: DOS calls it while it waits for console input, when functions
// above 0Ch may be used.
        .globl  int28_handler
int28_handler:
        pushfw
        lcallw  *%cs:prev_int28
        cmpw    $0, %cs:hotkey_pending
        je      1f
        call    activate_dialer
1:      iretw

// INT 09h: the hotkey. Port 60h still holds the code the BIOS would read.
        .globl  int09_handler
int09_handler:
        pushw   %ax
        pushw   %bx
        inb     $KBD_DATA, %al
        cmpw    $0, %cs:hotkey_pending
        jne     2f
        cmpw    $0, %cs:popup_active
        jne     2f
        movb    %cs:SHIFT_MASK, %ah
        testb   %ah, %ah
        jz      2f
        pushw   %ds
        movw    $BIOS_DATA, %bx
        movw    %bx, %ds
        movb    SHIFT_FLAGS, %bl
        popw    %ds
        andb    $0x0F, %bl
        cmpb    %ah, %bl
        jne     2f
        movb    %cs:SCAN_CODE, %bl
        testb   %bl, %bl
        jz      1f
        cmpb    %al, %bl
        jne     2f
        // Taken from the foreground: acknowledge the keyboard by pulsing
        // bit 7 of port 61h, end the interrupt; the BIOS never sees it.
1:      movw    $1, %cs:hotkey_pending
        inb     $KBD_CONTROL, %al
        movb    %al, %bl
        orb     $KBD_ACKNOWLEDGE, %al
        outb    %al, $KBD_CONTROL
        movb    %bl, %al
        outb    %al, $KBD_CONTROL
        movb    $END_OF_INTERRUPT, %al
        outb    %al, $PIC_COMMAND
        popw    %bx
        popw    %ax
        iretw
2:      popw    %bx
        popw    %ax
        pushfw
        lcallw  *%cs:prev_int09
        iretw

// INT 13h: counts calls in progress; the caller gets the flags the BIOS
// returned (its carry reports errors) with its own interrupt flag: a
// handler below that ends with IRET returns the IF = 0 of the INT.
        .globl  int13_handler
int13_handler:
        incw    %cs:int13_busy
        pushfw
        lcallw  *%cs:prev_int13
        pushw   %bp
        movw    %sp, %bp
        pushw   %ax
        pushfw
        popw    %ax
        andb    $0xFF-FLAG_IF_HIGH, %ah
        testb   $FLAG_IF_HIGH, 7(%bp)
        jz      1f
        orb     $FLAG_IF_HIGH, %ah
1:      movw    %ax, 6(%bp)
        popw    %ax
        popw    %bp
        decw    %cs:int13_busy
        iretw

// INT 10h: counts calls in progress; the caller's flags come back.
        .globl  int10_handler
int10_handler:
        incw    %cs:int10_busy
        pushfw
        lcallw  *%cs:prev_int10
        decw    %cs:int10_busy
        iretw

// INT 2Fh, function group F2h; any other AH goes on untouched.
        .globl  int2f_handler
int2f_handler:
        cmpb    $0xF2, %ah
        je      1f
        ljmpw   *%cs:prev_int2f
1:      cmpb    $0x00, %al
        jne     2f
        movw    $0x00FF, %ax
        iretw
2:      cmpb    $0x02, %al
        jne     3f
        movw    $1, %cs:unload_requested
        xorw    %ax, %ax
        iretw
3:      cmpb    $0x01, %al
        je      4f
5:      movw    $0xFFFF, %ax
        iretw
4:      cmpw    $0, %cs:registered
        jne     later_registration
        // The first registration: only while the start-up waits for its
        // child. It builds the swap image on a stack of the loader's, so
        // the dialer's stack needs room for the interrupt's frame alone.
        cmpw    $0, %cs:registration_stack_top
        je      5b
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
// A later registration changes the hotkey and is refused.
later_registration:
        movw    %es:6(%bx), %ax
        movw    %ax, %cs:SHIFT_MASK
        jmp     5b

// INT 24h while the loader's vectors are in force: ignore the error.
        .globl  int24_handler
int24_handler:
        movb    $0, %al
        iretw

// INT 1Bh and 23h: Ctrl-Break and Ctrl-C do nothing.
        .globl  break_handler
break_handler:
        iretw

// The IRQ of a mouse driver whose memory the dialer occupies during a
// pop-up: only acknowledged.
        .globl  mouse_eoi_stub
mouse_eoi_stub:
        pushw   %ax
        movb    $END_OF_INTERRUPT, %al
        outb    %al, $PIC_COMMAND
        popw    %ax
        iretw

// Called from the INT 08h and 28h handlers with interrupts disabled: one
// pop-up on the kernel's stack unless one is running.
activate_dialer:
        cmpw    $0, %cs:popup_active
        jne     1f
        movw    $1, %cs:popup_active
        movw    $0, %cs:hotkey_pending
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ss, %cs:interrupted_ss
        movl    %esp, %cs:interrupted_esp
        movw    %cs, %ax
        movw    %ax, %ss
        movl    $kernel_stack_top, %esp
        movw    %ax, %ds
        movw    %ax, %es
        cld
        calll   activate_body
        cli
        movw    %cs:interrupted_ss, %ss
        movl    %cs:interrupted_esp, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        movw    $0, %cs:popup_active
1:      retw

// void call_entry(void): the entry call of a pop-up, as an interrupt with
// interrupts enabled.
        .globl  call_entry
call_entry:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        sti
        pushfw
        lcallw  *ENTRY
        cli
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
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
