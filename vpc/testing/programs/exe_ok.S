// The load image of EXEOK.EXE (the test writes its MZ header): the data
// segment comes from the relocation at `relocated`, two paragraphs into the
// image; it prints "EXE OK" with function 09h and ends with return code 9.
        .code16
        .text
        .byte 0xB8              // mov ax, seg data
relocated:
        .word 0x0002
        mov %ax, %ds
        mov $0, %dx
        mov $0x09, %ah
        int $0x21
        mov $0x4C09, %ax
        int $0x21
        .org 0x20
        .ascii "EXE OK$"
