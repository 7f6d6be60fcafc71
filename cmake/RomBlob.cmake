# Code for the virtual PC's emulated ROM: 16-bit GNU assembler assembled by
# clang, linked at offset 0 and embedded into a host library as bytes.
#
#   qvn_add_rom_blob(TARGET <host library> SOURCE <file.S> SYMBOL <c name>)
#
# The host code sees it as
#   extern "C" const unsigned char <name>[]; extern "C" const unsigned char <name>_end[];

function(qvn_add_rom_blob)
  cmake_parse_arguments(A "" "TARGET;SOURCE;SYMBOL" "" ${ARGN})
  get_filename_component(abs ${A_SOURCE} ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/rom)
  set(obj ${dir}/${A_SYMBOL}.o)
  set(elf ${dir}/${A_SYMBOL}.elf)
  set(bin ${dir}/${A_SYMBOL}.bin)
  set(embed ${dir}/${A_SYMBOL}_embed.S)
  file(MAKE_DIRECTORY ${dir})
  # The depfile names the blob, the command's output, so that a build with
  # nothing changed runs nothing.
  add_custom_command(OUTPUT ${bin}
    COMMAND ${QVN_CLANGXX} --target=i386-unknown-none -m16 -march=i386 -MD -MF ${obj}.d -MT ${bin} -c ${abs} -o ${obj}
    COMMAND ${QVN_LLD} -m elf_i386 -static -nostdlib -Ttext=0 -e 0 ${obj} -o ${elf}
    COMMAND ${QVN_OBJCOPY} -O binary -j .text ${elf} ${bin}
    DEPENDS ${abs}
    DEPFILE ${obj}.d
    COMMENT "ROM ${A_SYMBOL}"
    VERBATIM)
  file(WRITE ${embed}.in
    ".section .rodata\n.balign 16\n.global ${A_SYMBOL}\n.global ${A_SYMBOL}_end\n${A_SYMBOL}:\n.incbin \"${bin}\"\n${A_SYMBOL}_end:\n.section .note.GNU-stack,\"\",@progbits\n")
  configure_file(${embed}.in ${embed} COPYONLY)
  set_source_files_properties(${embed} PROPERTIES OBJECT_DEPENDS ${bin} LANGUAGE ASM)
  target_sources(${A_TARGET} PRIVATE ${embed})
endfunction()
