# Code for the virtual PC's emulated ROM: 16-bit GNU assembler assembled by
# clang, linked at offset 0 and embedded into a host library as bytes.
#
#   qvn_add_rom_blob(TARGET <host target> SOURCE <file.S> SYMBOL <c name>
#                    [ORIGIN <offset the code is linked at, default 0>]
#                    [LABELS <header name> NAMESPACE <c++ namespace>])
#
# The host code sees it as
#   extern "C" const unsigned char <name>[]; extern "C" const unsigned char <name>_end[];
# With LABELS, the target can include "<header name>", which holds each label's
# offset (see RomSymbols.cmake).

find_program(QVN_NM NAMES llvm-nm llvm-nm-14 REQUIRED)
set(QVN_ROM_SYMBOLS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/RomSymbols.cmake)

function(qvn_add_rom_blob)
  cmake_parse_arguments(A "" "TARGET;SOURCE;SYMBOL;ORIGIN;LABELS;NAMESPACE" "" ${ARGN})
  if(NOT A_ORIGIN)
    set(A_ORIGIN 0)
  endif()
  get_filename_component(abs ${A_SOURCE} ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/rom)
  set(obj ${dir}/${A_SYMBOL}.o)
  set(elf ${dir}/${A_SYMBOL}.elf)
  set(bin ${dir}/${A_SYMBOL}.bin)
  set(embed ${dir}/${A_SYMBOL}_embed.S)
  file(MAKE_DIRECTORY ${dir})
  set(outputs ${bin})
  set(label_step "")
  if(A_LABELS)
    set(header ${dir}/${A_LABELS})
    list(APPEND outputs ${header})
    set(label_step COMMAND ${CMAKE_COMMAND} -DNM=${QVN_NM} -DELF=${elf} -DHEADER=${header}
      -DNAMESPACE=${A_NAMESPACE} -DSOURCE=${A_SOURCE} -P ${QVN_ROM_SYMBOLS_SCRIPT})
    target_include_directories(${A_TARGET} PUBLIC ${dir})
    # Sources that include the header wait for it.
    add_custom_target(${A_SYMBOL}_labels DEPENDS ${header})
    add_dependencies(${A_TARGET} ${A_SYMBOL}_labels)
  endif()
  # The depfile names the blob, the command's output, so that a build with
  # nothing changed runs nothing.
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${QVN_CLANGXX} --target=i386-unknown-none -m16 -march=i386 -MD -MF ${obj}.d -MT ${bin} -c ${abs} -o ${obj}
    COMMAND ${QVN_LLD} -m elf_i386 -static -nostdlib -Ttext=${A_ORIGIN} -e ${A_ORIGIN} ${obj} -o ${elf}
    COMMAND ${QVN_OBJCOPY} -O binary -j .text ${elf} ${bin}
    ${label_step}
    DEPENDS ${abs} ${QVN_ROM_SYMBOLS_SCRIPT}
    DEPFILE ${obj}.d
    COMMENT "ROM ${A_SYMBOL}"
    VERBATIM)
  file(WRITE ${embed}.in
    ".section .rodata\n.balign 16\n.global ${A_SYMBOL}\n.global ${A_SYMBOL}_end\n${A_SYMBOL}:\n.incbin \"${bin}\"\n${A_SYMBOL}_end:\n.section .note.GNU-stack,\"\",@progbits\n")
  configure_file(${embed}.in ${embed} COPYONLY)
  set_source_files_properties(${embed} PROPERTIES OBJECT_DEPENDS ${bin} LANGUAGE ASM)
  target_sources(${A_TARGET} PRIVATE ${embed})
endfunction()
