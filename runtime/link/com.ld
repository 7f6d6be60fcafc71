/* Tiny-model .COM image: the PSP's segment holds code, data, heap and stack;
   the image starts at offset 100h. The resident part (functions and data
   marked resident, whole objects built from sources named *resident*, and
   the runtime's low-level routines) comes right after the jump at 100h, so a
   program that stays resident keeps PSP + [100h, __resident_end).

   Sizes, given with --defsym by add_dos_program (STACK and HEAP, with
   defaults of 8 and 16 KiB):
     __stack_size  bytes of stack above the heap
     __heap_size   bytes of heap for malloc

   Layout (offsets in the PSP's segment):
     100h            jump to the start-up code
     ...             resident code, constants, data    -> __resident_end
     ...             code, constants, constructors, data
     __bss_start     zeroed data, cleared at start-up   -> __bss_end
     __heap_start    heap                               -> __heap_end
     __heap_end      stack, growing down from           -> __stack_top
   __image_paragraphs is the block size the start-up code asks DOS for. */

ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .startup : { KEEP(*(.startup)) }

  .resident : {
    *(.resident.text .resident.text.*)
    *dosobj/*resident*.o(.text .text.*)
    *(.resident.rodata .resident.rodata.*)
    *dosobj/*resident*.o(.rodata .rodata.*)
    *(.resident.data .resident.data.*)
    *dosobj/*resident*.o(.data .data.* .bss .bss.* COMMON)
    . = ALIGN(16);
    __resident_end = .;
  }

  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }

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
