// The BIOS's ROM stubs, loaded at F000:0000. The vectors of the BIOS services
// point here; the INT E0h-E5h inside them trap to the BIOS's host code. What
// a PC BIOS does through the hardware (reading the keyboard port, the
// acknowledge pulse, the end-of-interrupt to the 8259, the calls of INT 1Ch,
// 1Bh and 05h, the wait for a key) is done here in guest code, so that it
// goes through the ports and vectors that programs may have hooked.
// The host takes each stub's offset from its label (bios_rom_labels.h); the
// trap numbers are those of vpc/core/trap.h.
        .code16
        .text

// Every vector without a service of its own.
iret_only:
        iret

// INT 08h, IRQ 0: count the tick (and midnight), call the user timer hook,
// then end the interrupt.
int08:
        push %ax
        int $0xE0
        int $0x1C
        cli
        mov $0x20, %al
        out %al, $0x20
        pop %ax
        iret

// INT 09h, IRQ 1: take the code from the keyboard port, offer it to the
// keyboard intercept (INT 15h 4Fh, which may change it, or take it by
// clearing the carry flag), let the host translate it, acknowledge the
// keyboard and the 8259, then run the Ctrl-Break or Print Screen interrupt
// that the code asked for.
int09:
        push %ax
        in $0x60, %al
        mov $0x4F, %ah
        stc
        int $0x15
        mov $0x00, %ah
        jnc 3f
        int $0xE1
3:      push %ax
        in $0x61, %al
        or $0x80, %al
        out %al, $0x61
        and $0x7F, %al
        out %al, $0x61
        mov $0x20, %al
        out %al, $0x20
        pop %ax
        test $0x01, %ah
        jz 1f
        push %ax
        int $0x1B
        pop %ax
1:      test $0x02, %ah
        jz 2f
        int $0x05
2:      pop %ax
        iret

// INT 10h: video services.
int10:
        int $0xE3
        iret

// INT 11h: the equipment word.
int11:
        push %ds
        mov $0x40, %ax
        mov %ax, %ds
        mov 0x10, %ax
        pop %ds
        iret

// INT 12h: conventional memory in KiB.
int12:
        push %ds
        mov $0x40, %ax
        mov %ax, %ds
        mov 0x13, %ax
        pop %ds
        iret

// INT 13h: there are no disks; every call fails with carry set in the
// caller's flags and AH = 01h.
int13:
        push %bp
        mov %sp, %bp
        orb $0x01, 6(%bp)
        pop %bp
        mov $0x01, %ah
        iret

// INT 15h: system services; the trap leaves the carry in the caller's flags.
int15:
        int $0xE4
        iret

// INT 16h: keyboard services. The trap answers at once, leaving ZF and CF
// of the result in the caller's flags, or sets the live carry flag when a
// read finds no key: then the CPU waits here for the next interrupt with
// interrupts enabled (STI holds them off until HLT, so none is missed) and
// asks again.
int16:
        cli
        int $0xE2
        jnc 1f
        sti
        hlt
        jmp int16
1:      iret

// INT 1Ah: clock services; the trap leaves the carry in the caller's flags.
int1a:
        int $0xE5
        iret

// IRQ 2-7 that no program has claimed: mask the line and end the interrupt,
// so that a stray request cannot block the lines of lower priority.
irq2:
        push %ax
        mov $0x04, %ah
        jmp irq_unclaimed
irq3:
        push %ax
        mov $0x08, %ah
        jmp irq_unclaimed
irq4:
        push %ax
        mov $0x10, %ah
        jmp irq_unclaimed
irq5:
        push %ax
        mov $0x20, %ah
        jmp irq_unclaimed
irq6:
        push %ax
        mov $0x40, %ah
        jmp irq_unclaimed
irq7:
        push %ax
        mov $0x80, %ah
        jmp irq_unclaimed
irq_unclaimed:
        in $0x21, %al
        or %ah, %al
        out %al, $0x21
        mov $0x20, %al
        out %al, $0x20
        pop %ax
        iret

// The reset vector leads here: there is nothing to restart.
halt:
        cli
        hlt
        jmp halt
