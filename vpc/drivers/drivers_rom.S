// The drivers' ROM stubs, loaded at F400:0000 and linked at 4000h so that
// every label is an offset in the ROM code segment F000h. The INT E0h-FFh
// inside them trap to the drivers' host code (vpc/core/trap.h).
        .code16
        .text

// INT 67h, reached through the far jump behind the EMS device header in
// upper memory (the header must lie at the vector's segment).
ems_int67:
        int     $0xEF
        iret

// The XMS driver's entry point, far-called with the function in AH.
xms_entry:
        int     $0xF0
        lret

// INT 2Fh with the XMS driver present: the installation check (4300h) and
// the entry's address (4310h); everything else goes on to the handler that
// was there before.
xms_int2f:
        cmpw    $0x4300, %ax
        jne     1f
        movb    $0x80, %al
        iret
1:      cmpw    $0x4310, %ax
        jne     2f
        pushw   %cs
        popw    %es
        movw    $xms_entry, %bx
        iret
2:      ljmp    *%cs:xms_previous_int2f

// INT 33h.
mouse_int33:
        int     $0xEE
        iret

        .balign 4
xms_previous_int2f:
        .long   0
