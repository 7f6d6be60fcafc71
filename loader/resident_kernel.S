// The resident kernel of QVNLOAD, all of what stays in memory besides the
// PSP: the interrupt handlers, one pop-up (activate_dialer), the swap
// engine's transfers for the three media, and unloading. It reaches its data
// through CS (the loader is one segment); inside a pop-up DS = ES = SS = CS.
//
// Routines are near calls that take their arguments in registers and may
// change every general and segment register but DS, SS and SP; those that
// can fail report it with the carry flag. The start-up calls a few of them
// through kernel_call (startup_entry.S).
//
// Scratch memory: once the foreground's region is in the medium, the
// paragraphs from swap_base up are the dialer's to come, and until the
// foreground is read back they hold the registration table read from disk
// and the mouse driver's state on its way to and from the medium. After the
// region has come back no memory is free: the foreground's table from disk
// comes back 16 bytes at a time (see put_back_foreground_table).
        .code16

        .set    ENTRY, registration+2
        .set    SHIFT_MASK, registration+6
        .set    SCAN_CODE, registration+7
        .set    KBD_DATA, 0x60
        .set    KBD_CONTROL, 0x61
        .set    KBD_ACKNOWLEDGE, 0x80
        .set    PIC_COMMAND, 0x20
        .set    END_OF_INTERRUPT, 0x20
        .set    BIOS_DATA, 0x40
        .set    SHIFT_FLAGS, 0x17
        // The interrupt flag, bit 9 of FLAGS: bit 1 of the high byte.
        .set    FLAG_IF_HIGH, 0x02
        .set    IRET_OPCODE, 0xCF
        .set    MCB_OWNER, 1
        .set    MCB_SIZE, 3

        // Media, images and directions (loader.h).
        .set    MEDIUM_EMS, 1
        .set    MEDIUM_XMS, 2
        .set    MEDIUM_DISK, 3
        .set    IMAGE_FOREGROUND, 1
        .set    TO_MEDIUM, 1

        // The medium's layout (loader.h).
        .set    VECTOR_TABLE_BYTES, 0x400
        .set    MEDIUM_MOUSE_OFFSET, 0x800
        .set    MOUSE_STATE_BYTES, 0x200
        .set    MEDIUM_DIALER_OFFSET, 0xA00
        // 9B000h bytes of foreground at most in EMS and XMS.
        .set    FOREGROUND_RESERVE_PARAGRAPHS, 0x9B00

        .set    EMS_PAGE_BYTES, 0x4000
        .set    XMS_CHUNK_PARAGRAPHS, 0x1000
        .set    DISK_CHUNK, 0x8000
        // The first try and three retries, as DOS retries a disk operation.
        .set    TRANSFER_ATTEMPTS, 4

        // The kernel's stack is the loader's PSP from 5Ch up to the image
        // at 100h (164 bytes), unused once the start-up has run the child
        // (its FCBs were copied then) and read its command tail. Handle I/O
        // never reads or writes the DTA at 80h.
        .set    kernel_stack_top, 0x100

        .set    MOUSE_INT, 0x33
        .set    MOUSE_STATE_SIZE, 0x0015
        .set    MOUSE_SAVE_STATE, 0x0016
        .set    MOUSE_RESTORE_STATE, 0x0017

// ---------------------------------------------------------------- data ---
        .data
        .balign 4
        .globl  prev_int08, prev_int28, prev_int09, prev_int13, prev_int10, prev_int2f
prev_int08:     .long 0
prev_int28:     .long 0
prev_int09:     .long 0
prev_int13:     .long 0
prev_int10:     .long 0
prev_int2f:     .long 0

// Rows of HookEntry: vector, where the previous vector is kept, handler; in
// the order they are set, then an end row.
        .globl  resident_hooks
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

        .bss
        .balign 16
// The XMS move structure; with the disk, the 16-byte buffer that the
// foreground's table comes back through (paragraph-aligned).
xms_move:               .space 16
xfer_offset:            .word 0
xfer_length:            .word 0
xfer_segment:           .word 0
xfer_direction:         .word 0
saved_dta:              .long 0
interrupted_esp:        .long 0
        .globl  xms_entry, indos_address, loader_dta, registration
        .globl  ems_frame, mouse_segment, mouse_irq_vector, swap_base, base_block_size
        .globl  registered, registration_stack_top, popup_active, hotkey_pending
        .globl  unload_requested, int13_busy, int10_busy, medium, swap_error
        .globl  swap_handle, ems_handle, xms_handle, dialer_paragraphs, foreground_paragraphs
xms_entry:              .long 0
indos_address:          .long 0
loader_dta:             .long 0
registration:           .space 8
ems_frame:              .word 0
mouse_segment:          .word 0
mouse_irq_vector:       .word 0
swap_base:              .word 0
base_block_size:        .word 0
registered:             .word 0
registration_stack_top: .word 0
popup_active:           .word 0
hotkey_pending:         .word 0
unload_requested:       .word 0
int13_busy:             .word 0
int10_busy:             .word 0
medium:                 .word 0
swap_error:             .word 0
swap_handle:            .word 0
ems_handle:             .word 0
xms_handle:             .word 0
dialer_paragraphs:      .word 0
foreground_paragraphs:  .word 0
interrupted_ss:         .word 0
saved_psp:              .word 0
saved_break:            .word 0
resident_block_size:    .word 0
disk_open:              .word 0
mouse_saved:            .word 0
// Last: the loader keeps only its characters and the NUL resident.
        .globl  swap_path
swap_path:              .space 64

// ------------------------------------------------------------ handlers ---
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
        // popup_active and hotkey_pending, side by side.
        cmpl    $0, %cs:popup_active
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
1:      movb    $1, %cs:hotkey_pending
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
        ljmpw   *%cs:prev_int09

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
        movb    $1, %cs:unload_requested
        xorw    %ax, %ax
        iretw
3:      cmpb    $0x01, %al
        jne     refuse_registration
        cmpw    $0, %cs:registered
        // The first registration runs in the start-up's part, which is
        // given back once the loader is registered and resident.
        je      first_registration_entry
        // A later registration changes the hotkey and is refused.
        movw    %es:6(%bx), %ax
        movw    %ax, %cs:SHIFT_MASK
        .globl  refuse_registration
refuse_registration:
        movw    $0xFFFF, %ax
        iretw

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
mouse_eoi_stub:
        pushw   %ax
        movb    $END_OF_INTERRUPT, %al
        outb    %al, $PIC_COMMAND
        popw    %ax
        iretw

// ------------------------------------------------------------- pop-up ---

// Called from the INT 08h and 28h handlers with interrupts disabled: one
// pop-up on the kernel's stack unless one is running.
activate_dialer:
        cmpw    $0, %cs:popup_active
        jne     1f
        movb    $1, %cs:popup_active
        movb    $0, %cs:hotkey_pending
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
        call    popup
        cli
        movw    %cs:interrupted_ss, %ss
        movl    %cs:interrupted_esp, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        movb    $0, %cs:popup_active
1:      ret

// The foreground's memory is overwritten only once it and its vector table
// are safely in the medium, and whatever was overwritten is read back
// before the foreground's table returns.
popup:
        movw    $0x3300, %ax
        int     $0x21
        movb    %dl, saved_break
        movw    $0x3301, %ax
        xorb    %dl, %dl
        int     $0x21
        movb    $0x2F, %ah
        int     $0x21
        movw    %bx, saved_dta
        movw    %es, saved_dta+2
        pushw   %ds
        ldsw    loader_dta, %dx
        movb    $0x1A, %ah
        int     $0x21
        popw    %ds
        movb    $0x51, %ah
        int     $0x21
        movw    %bx, saved_psp
        movw    %cs, %bx
        movb    $0x50, %ah
        int     $0x21

        movb    $0, swap_error
        movb    $0, mouse_saved
        call    open_medium
        jc      popup_close
        movw    $IMAGE_FOREGROUND | TO_MEDIUM << 8, %ax
        call    transfer_region
        jc      popup_close
        movw    $1 | TO_MEDIUM << 8, %ax
        call    transfer_vectors
        jc      popup_close
        // From here the foreground's memory may be used: read it back in
        // any case.
        xorw    %ax, %ax
        call    transfer_vectors
        jc      popup_foreground_back
        call    mouse_save
        call    stub_mouse_irq
        xorw    %ax, %ax
        call    transfer_region
        // DOS's chain runs from the loader's block straight to the
        // dialer's blocks at swap_base, as at registration.
        movw    %cs, %ax
        decw    %ax
        movw    %ax, %es
        movw    base_block_size, %ax
        xchgw   %ax, %es:MCB_SIZE
        movw    %ax, resident_block_size
        cmpb    $0, swap_error
        jne     1f
        pushw   %es
        call    call_entry
        popw    %es
1:      movw    resident_block_size, %ax
        movw    %ax, %es:MCB_SIZE
        call    mouse_restore
popup_foreground_back:
        movw    $IMAGE_FOREGROUND, %ax
        call    transfer_region
        call    put_back_foreground_table
popup_close:
        call    close_medium

        // The unload, while the loader's PSP is still current.
        cmpb    $0, unload_requested
        je      2f
        movb    $0, unload_requested
        call    can_unload
        jc      2f
        movb    $1, %al
        call    release_loader
2:      movw    saved_psp, %bx
        movb    $0x50, %ah
        int     $0x21
        pushw   %ds
        ldsw    saved_dta, %dx
        movb    $0x1A, %ah
        int     $0x21
        popw    %ds
        movw    $0x3301, %ax
        movb    saved_break, %dl
        int     $0x21
        ret

// The entry call of a pop-up, as an interrupt with interrupts enabled.
call_entry:
        pushal
        pushw   %ds
        sti
        pushfw
        lcallw  *ENTRY
        cli
        popw    %ds
        popal
        ret

// ES:BX = the INT 33h vector in force; carry set when no driver answers
// there (0000h:0000h, or an IRET).
mouse_driver:
        xorw    %bx, %bx
        movw    %bx, %es
        lesw    %es:MOUSE_INT*4, %bx
        movw    %es, %ax
        orw     %bx, %ax
        jz      1f
        cmpb    $IRET_OPCODE, %es:(%bx)
        je      1f
        clc
        ret
1:      stc
        ret

// The mouse driver's state, when it fits, goes through scratch memory at
// swap_base into the medium.
mouse_save:
        call    mouse_driver
        jc      1f
        movw    $MOUSE_STATE_SIZE, %ax
        xorw    %bx, %bx
        int     $MOUSE_INT
        cmpw    $MOUSE_STATE_BYTES, %bx
        ja      1f
        movw    $MOUSE_SAVE_STATE, %ax
        call    mouse_state_call
        movb    $TO_MEDIUM, %dl
        call    transfer_mouse_state
        jc      1f
        movb    $1, mouse_saved
1:      ret

mouse_restore:
        cmpw    $0, mouse_saved
        je      1f
        movb    $0, %dl
        call    transfer_mouse_state
        jc      1f
        call    mouse_driver
        jc      1f
        movw    $MOUSE_RESTORE_STATE, %ax
        call    mouse_state_call
1:      ret

// AX = function, with ES:DX = swap_base:0000h and BX = 0.
mouse_state_call:
        movw    swap_base, %es
        xorw    %dx, %dx
        xorw    %bx, %bx
        int     $MOUSE_INT
        ret

transfer_mouse_state:
        movw    $MEDIUM_MOUSE_OFFSET/16, %ax
        movw    $MOUSE_STATE_BYTES/16, %cx
        movw    swap_base, %bx
        jmp     transfer

// A mouse driver loaded after the loader lies in memory the dialer is about
// to occupy: its IRQ (2 to 7) is only acknowledged until the table of the
// foreground comes back.
stub_mouse_irq:
        movw    mouse_segment, %ax
        movw    %cs, %bx
        cmpw    %bx, %ax
        jbe     1f
        cmpw    $0xA000, %ax
        jae     1f
        movw    mouse_irq_vector, %bx
        cmpw    $0x0A, %bx
        jb      1f
        cmpw    $0x0F, %bx
        ja      1f
        shlw    $2, %bx
        xorw    %ax, %ax
        movw    %ax, %es
        cli
        movw    $mouse_eoi_stub, %es:(%bx)
        movw    %cs, %es:2(%bx)
1:      ret

// --------------------------------------------------------- swap engine ---

// AX = the paragraphs from swap_base to the end of the memory in use: the
// last block's header, and all of it when a program started after the
// loader owns it.
        .globl  measure_region
measure_region:
        movw    %cs, %ax
        decw    %ax
1:      movw    %ax, %es
        cmpb    $'M', %es:0
        jne     2f
        addw    %es:MCB_SIZE, %ax
        incw    %ax
        jmp     1b
2:      movw    %es:MCB_SIZE, %cx
        movw    %cs, %dx
        cmpw    %dx, %es:MCB_OWNER
        ja      3f
        xorw    %cx, %cx
        cmpw    swap_base, %ax
        jb      4f
3:      incw    %ax
        addw    %cx, %ax
        subw    swap_base, %ax
        ja      5f
4:      xorw    %ax, %ax
5:      ret

        .globl  open_medium
open_medium:
        movb    $0, disk_open
        movw    medium, %ax
        cmpw    $MEDIUM_XMS, %ax
        je      2f
        cmpw    $MEDIUM_EMS, %ax
        jne     1f
        // The foreground's own use of the page frame survives.
        movb    $0x47, %ah
        call    ems_call
        jc      swap_failed
        ret
1:      cmpw    $MEDIUM_DISK, %ax
        jne     swap_failed
        movw    $0x3D02, %ax
        movw    $swap_path, %dx
        int     $0x21
        jc      swap_failed
        movw    %ax, swap_handle
        movb    $1, disk_open
2:      clc
        ret

swap_failed:
        movb    $1, swap_error
        stc
        ret

        .globl  close_medium
close_medium:
        cmpw    $MEDIUM_EMS, medium
        jne     1f
        movb    $0x48, %ah
        jmp     ems_call
1:      cmpw    $0, disk_open
        je      2f
        movb    $0x3E, %ah
        movw    swap_handle, %bx
        int     $0x21
        movb    $0, disk_open
2:      ret

// AH = the EMS function with the loader's handle; carry when AH comes back
// other than 0.
ems_call:
        movw    ems_handle, %dx
        int     $0x67
        cmpb    $1, %ah
        cmc
        ret

// AL = image, AH = direction.
        .globl  transfer_region
transfer_region:
        movw    $MEDIUM_DIALER_OFFSET/16, %bx
        movw    dialer_paragraphs, %cx
        cmpb    $IMAGE_FOREGROUND, %al
        jne     2f
        addw    %cx, %bx
        cmpb    $TO_MEDIUM, %ah
        jne     1f
        pushw   %ax
        pushw   %bx
        call    measure_region
        movw    %ax, foreground_paragraphs
        popw    %bx
        popw    %ax
1:      movw    foreground_paragraphs, %cx
        // EMS and XMS hold no more than the reserve; the swap file grows.
        cmpw    $MEDIUM_DISK, medium
        je      2f
        cmpw    $FOREGROUND_RESERVE_PARAGRAPHS, %cx
        ja      swap_failed
2:      clc
        jcxz    3f
        movb    %ah, %dl
        movw    %bx, %ax
        movw    swap_base, %bx
        jmp     transfer
3:      ret

// AL = slot, AH = direction. A table loaded from disk comes through
// scratch memory, so that it goes in force in one step with interrupts
// disabled (DOS enables them while it reads).
        .globl  transfer_vectors
transfer_vectors:
        movb    %ah, %dl
        movb    $VECTOR_TABLE_BYTES/16, %ah
        mulb    %ah
        movw    $VECTOR_TABLE_BYTES/16, %cx
        xorw    %bx, %bx
        cmpb    $TO_MEDIUM, %dl
        je      transfer
        cmpw    $MEDIUM_DISK, medium
        jne     transfer
        movw    swap_base, %bx
        call    transfer
        jc      1f
        pushw   %ds
        movw    swap_base, %ds
        xorw    %si, %si
        xorw    %di, %di
        movw    %di, %es
        movw    $VECTOR_TABLE_BYTES/4, %cx
        cli
        rep movsl
        popw    %ds
1:      ret

// The foreground's vector table in force again, after its region. From
// disk it comes in 16-byte pieces through xms_move, each put in force
// with interrupts disabled: the region is back, so every whole vector of
// either table points at code that is in place.
put_back_foreground_table:
        cmpw    $MEDIUM_DISK, medium
        je      1f
        movw    $1, %ax
        jmp     transfer_vectors
1:      xorw    %di, %di
2:      pushw   %di
        // Slot 1, a piece at a time.
        movw    $1, %cx
        movb    $0, %dl
        movw    $xms_move, %bx
        shrw    $4, %bx
        movw    %cs, %ax
        addw    %ax, %bx
        movw    %di, %ax
        shrw    $4, %ax
        addw    $VECTOR_TABLE_BYTES/16, %ax
        call    transfer
        popw    %di
        jc      3f
        movw    $xms_move, %si
        xorw    %ax, %ax
        movw    %ax, %es
        movw    $4, %cx
        cli
        rep movsl
        cmpw    $VECTOR_TABLE_BYTES, %di
        jb      2b
3:      ret

// CX paragraphs between conventional memory from BX:0000h and the medium at
// paragraph AX; DL = direction. Tried TRANSFER_ATTEMPTS times; carry and
// swap_error when every try failed.
transfer:
        movw    %ax, xfer_offset
        movw    %cx, xfer_length
        movw    %bx, xfer_segment
        movb    %dl, xfer_direction
        movw    $TRANSFER_ATTEMPTS, %cx
1:      pushw   %cx
        call    move_once
        popw    %cx
        jnc     2f
        loop    1b
        jmp     swap_failed
2:      ret

// One try, in chunks: 32 KiB a disk read or write, 64 KiB an XMS move, the
// rest of the logical page through EMS physical page 0.
move_once:
        pushw   %cs
        popw    %es
        movw    xfer_offset, %bp
        movw    xfer_length, %si
        movw    xfer_segment, %bx
        cmpw    $MEDIUM_DISK, medium
        jne     1f
        cmpw    $0, disk_open
        je      move_failed
        movw    %bp, %ax
        movw    $16, %cx
        mulw    %cx
        movw    %dx, %cx
        movw    %ax, %dx
        movw    $0x4200, %ax
        pushw   %bx
        movw    swap_handle, %bx
        int     $0x21
        popw    %bx
        jc      move_failed
1:      movw    $DISK_CHUNK/16, %cx
        movw    medium, %ax
        cmpw    $MEDIUM_XMS, %ax
        jne     2f
        movw    $XMS_CHUNK_PARAGRAPHS, %cx
2:      cmpw    $MEDIUM_EMS, %ax
        jne     3f
        movw    %bp, %cx
        andw    $EMS_PAGE_BYTES/16-1, %cx
        negw    %cx
        addw    $EMS_PAGE_BYTES/16, %cx
3:      cmpw    %cx, %si
        jae     4f
        movw    %si, %cx
4:      pushw   %bx
        pushw   %cx
        pushw   %si
        pushw   %bp
        call    move_chunk
        popw    %bp
        popw    %si
        popw    %cx
        popw    %bx
        jc      move_failed
        addw    %cx, %bp
        addw    %cx, %bx
        subw    %cx, %si
        jnz     1b
        ret

move_failed:
        stc
        ret

// CX paragraphs between BX:0000h and paragraph BP of the medium.
move_chunk:
        cmpw    $MEDIUM_EMS, %ax
        je      move_ems
        cmpw    $MEDIUM_XMS, %ax
        je      move_xms
        shlw    $4, %cx
        movb    $0x3F, %ah
        cmpb    $TO_MEDIUM, xfer_direction
        jne     1f
        movb    $0x40, %ah
1:      pushw   %ds
        pushw   %cx
        movw    %bx, %ds
        movw    %cs:swap_handle, %bx
        xorw    %dx, %dx
        int     $0x21
        popw    %cx
        popw    %ds
        jc      2f
        // A short transfer counts as a failure.
        cmpw    %cx, %ax
        jne     move_failed
2:      ret

move_ems:
        pushw   %bx
        pushw   %cx
        movw    %bp, %bx
        shrw    $10, %bx
        movw    $0x4400, %ax
        call    ems_call
        popw    %cx
        popw    %bx
        jc      2f
        movw    %bp, %di
        andw    $EMS_PAGE_BYTES/16-1, %di
        shlw    $4, %di
        shlw    $2, %cx
        xorw    %si, %si
        movw    ems_frame, %ax
        pushw   %ds
        cmpb    $TO_MEDIUM, xfer_direction
        je      1f
        // From the frame at DI to BX:0000h.
        xchgw   %si, %di
        xchgw   %ax, %bx
1:      movw    %ax, %es
        movw    %bx, %ds
        cli
        rep movsl
        popw    %ds
        clc
2:      ret

// One move, described at xms_move: length, source handle and offset,
// destination handle and offset; handle 0 is conventional memory at a far
// address.
move_xms:
        movzwl  %cx, %eax
        shll    $4, %eax
        movl    %eax, xms_move
        movzwl  %bp, %ecx
        shll    $4, %ecx
        movzwl  %bx, %edx
        shll    $16, %edx
        movw    xms_handle, %ax
        movw    $xms_move+4, %di
        cmpb    $TO_MEDIUM, xfer_direction
        jne     1f
        xchgl   %ecx, %edx
        pushw   %ax
        xorw    %ax, %ax
        stosw
        movl    %ecx, %eax
        stosl
        popw    %ax
        jmp     2f
1:      stosw
        movl    %ecx, %eax
        stosl
        xorw    %ax, %ax
2:      stosw
        movl    %edx, %eax
        stosl
        movb    $0x0B, %ah
        movw    $xms_move, %si
        lcallw  *xms_entry
        cmpw    $1, %ax
        ret

// ------------------------------------------------------------ unloading ---

// Carry clear when the loader may go: the blocks above it are all free (DOS
// joins free neighbours only when it allocates, so a free block need not be
// the last one) and the six vectors are still its own.
can_unload:
        movw    %cs, %ax
        decw    %ax
        movw    %ax, %es
        movw    %cs, %ax
        addw    %es:MCB_SIZE, %ax
1:      movw    %ax, %es
        cmpw    $0, %es:MCB_OWNER
        jne     4f
        cmpb    $'Z', %es:0
        je      2f
        cmpb    $'M', %es:0
        jne     4f
        addw    %es:MCB_SIZE, %ax
        incw    %ax
        jmp     1b
2:      movw    $resident_hooks, %si
        xorw    %ax, %ax
        movw    %ax, %es
3:      lodsb
        testb   %al, %al
        jz      5f
        movzbw  %al, %bx
        shlw    $2, %bx
        lodsw
        lodsw
        cmpw    %ax, %es:(%bx)
        jne     4f
        movw    %cs, %ax
        cmpw    %ax, %es:2(%bx)
        je      3b
4:      stc
5:      ret

// AL = 1 when the loader's memory is given back too (its environment went
// back at start-up). Called with the loader's PSP current. The rest of a
// pop-up still runs from the freed block; nothing allocates memory before
// its final IRET.
        .globl  release_loader
release_loader:
        pushw   %ax
        call    free_medium
        movw    $resident_hooks, %si
1:      lodsb
        testb   %al, %al
        jz      2f
        movw    (%si), %bx
        addw    $4, %si
        pushw   %ds
        ldsw    (%bx), %dx
        movb    $0x25, %ah
        int     $0x21
        popw    %ds
        jmp     1b
2:      popw    %ax
        testb   %al, %al
        jz      3f
        pushw   %cs
        popw    %es
        movb    $0x49, %ah
        int     $0x21
3:      ret

free_medium:
        movw    medium, %ax
        movb    $0, medium
        cmpw    $MEDIUM_EMS, %ax
        jne     1f
        movb    $0x45, %ah
        jmp     ems_call
1:      cmpw    $MEDIUM_XMS, %ax
        jne     2f
        movb    $0x0A, %ah
        movw    xms_handle, %dx
        lcallw  *xms_entry
        ret
2:      movb    $0x41, %ah
        movw    $swap_path, %dx
        int     $0x21
        ret
