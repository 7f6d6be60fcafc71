/* QVNLOAD.COM: the runtime's layout (runtime/link/com.ld), except that the
   resident part holds the loader's own resident objects alone. The
   runtime's routines marked resident serve the start-up only here and are
   given back with it; the kernel calls DOS and the BIOS itself.

     100h            jump to the start-up code
     ...             the kernel (loader/*resident*)     -> __resident_end
     ...             start-up code, constants, data, the runtime
     __bss_start     zeroed data, heap, stack           -> __stack_top */

ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .startup : { KEEP(*(.startup)) }

  .resident : {
    *dosobj/*resident*.o(.text .text.*)
    *dosobj/*resident*.o(.rodata .rodata.*)
    *dosobj/*resident*.o(.data .data.* .bss .bss.* COMMON)
    . = ALIGN(16);
    __resident_end = .;
  }

  .text : { *(.text .text.* .resident.text .resident.text.*) }
  .rodata : { *(.rodata .rodata.* .resident.rodata .resident.rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.* .resident.data .resident.data.*) }

  .bss (NOLOAD) : {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __heap_start = __bss_end;
  __heap_end = ALIGN(__heap_start + __heap_size, 16);
  __stack_top = ALIGN(__heap_end + __stack_size, 16);
  __image_paragraphs = __stack_top / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}

/* ESP-relative code needs the whole stack below FFF0h: SP wrapping past the
   segment's end would leave a non-zero high half in ESP. */
ASSERT(__stack_top <= 0xFFF0, "the program does not fit one 64 KiB segment: lower STACK or HEAP")
