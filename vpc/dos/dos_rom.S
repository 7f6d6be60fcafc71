// The DOS kernel's ROM stubs, loaded at F800:0000. Each service vector points
// at one of them; the INT E8h-EDh inside them trap to the kernel's host code.
// The host takes each stub's offset from its label (dos_rom_labels.h); the
// trap numbers are those of vpc/core/trap.h.
        .code16
        .text

        .org 0x0000
// INT 21h. The trap leaves the carry flag of the result in the caller's flags
// image. It sets the live carry flag when the console needs the keyboard
// BIOS first: it has then pushed the caller's AX and set AL to 0 (wait for a
// key, calling INT 28h meanwhile so that resident programs can work, and
// take it) or 1 (only look whether one waits). The answer goes back through
// INT E9h: carry clear and the key in AX, or carry set for none; that trap
// pops the caller's AX and goes on with the call.
int21:
        int $0xE8
int21_check:
        jc int21_keyboard
        iret
int21_keyboard:
        sti
        test %al, %al
        jnz int21_look
int21_wait:
        mov $0x01, %ah
        int $0x16
        jnz int21_take
        int $0x28
        jmp int21_wait
int21_look:
        mov $0x01, %ah
        int $0x16
        stc
        jz int21_answer
        clc
        jmp int21_answer
int21_take:
        mov $0x00, %ah
        int $0x16
        clc
int21_answer:
        cli
        int $0xE9
        jmp int21_check

        .org 0x0040
// INT 20h: terminate; the kernel switches to the parent's stack.
int20:
        int $0xEA
        jc halt
        iret

        .org 0x0050
// INT 27h: terminate and stay resident, DX bytes from CS:0000.
int27:
        int $0xEB
        jc halt
        iret

        .org 0x0060
// INT 29h: fast console output of AL.
int29:
        int $0xEC
        iret

        .org 0x0070
iret_stub:
        iret

        .org 0x0080
// INT 24h: the default critical error handler fails the call.
int24:
        mov $0x03, %al
        iret

        .org 0x0090
// INT 25h/26h: absolute disk access is not available ("drive not ready").
// Like DOS these return with RETF, leaving the flags on the stack.
absolute_disk:
        mov $0x8002, %ax
        stc
        lret

        .org 0x00A0
halt:
        sti
        jmp halt

        .org 0x00B0
// The built-in shell: the kernel plans each step; the live zero flag ends
// the shell, the live carry flag asks for a video BIOS call instead of DOS.
shell:
        int $0xED
        jz shell_halt
        jc shell_video
        int $0x21
        jmp shell
shell_video:
        int $0x10
        jmp shell
shell_halt:
        sti
        jmp shell_halt

        .org 0x00E0
// The CP/M-style call at PSP:0005h lands here; it is not supported.
cpm_call:
        mov $0x00, %al
        lret

        .org 0x00F0
// INT 00h: a divide error ends the program with a message, as DOS does; the
// 386 would otherwise run the faulting division again after an IRET, for ever.
divide_error:
        sti
        push %cs
        pop %ds
        mov $(0x8000 + divide_message), %dx   // CS is F000h: this segment starts at 8000h
        mov $0x09, %ah
        int $0x21
        mov $0x4CFF, %ax
        int $0x21
divide_message:
        .ascii "\r\nDivide overflow\r\n$"

        .org 0x0120
// INT 2Fh: DOS answers none of the multiplex functions itself. Every call
// goes on to the handler that was there when DOS booted (a driver's, or the
// BIOS's IRET), whose address the kernel writes into int2f_next; resident
// programs and drivers loaded later hook the vector and chain to this one.
int2f:
        ljmp *%cs:(0x8000 + int2f_next)      // CS is F000h: this segment starts at 8000h
int2f_next:
        .word 0, 0
