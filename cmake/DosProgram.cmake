# Building real-mode DOS programs with clang and ld.lld.
#
# Sources are freestanding C++ (or GNU assembler .S) compiled for the 386 in
# 16-bit mode. Libraries are ar archives so that the linker takes only the
# members a program needs; programs are linked to ELF at offset 100h and then
# copied out as a flat .COM image.
#
#   add_dos_library(NAME <name> SOURCES <files...> [INCLUDES <dirs...>]
#                   [FLAGS <compiler flags...>])
#   add_dos_program(NAME <target> OUTPUT <FILE.COM> SOURCES <files...>
#                   [LIBS <dos libraries...>] [INCLUDES <dirs...>]
#                   [STACK <bytes>] [HEAP <bytes>] [LDSCRIPT <file>]
#                   [FLAGS <compiler flags...>])
#
# FLAGS come after the common ones (for instance -Oz, for a program that
# must trade speed for room in its 64 KiB); a source's property QVN_DOS_FLAGS
# after those, for one file of a program.
#
# STACK and HEAP size the program's stack (default 8 KiB) and malloc heap
# (default 16 KiB); image, heap and stack together must fit 64 KiB.
# LDSCRIPT replaces the runtime's linker script for a program with a
# layout of its own.
# Every section of an object whose source path contains "resident" goes into
# the image's resident part (see runtime/include/dos.h).
#
# The runtime registers its start-up object, linker script and include folder
# through the global properties QVN_DOS_CRT0, QVN_DOS_LDSCRIPT, QVN_DOS_INCLUDE.

find_program(QVN_CLANGXX NAMES clang++ clang++-14 REQUIRED)
find_program(QVN_LLD NAMES ld.lld ld.lld-14 REQUIRED)
find_program(QVN_OBJCOPY NAMES llvm-objcopy llvm-objcopy-14 REQUIRED)
find_program(QVN_AR NAMES llvm-ar llvm-ar-14 REQUIRED)

set(QVN_DOS_CXXFLAGS
  --target=i386-unknown-none -m16 -march=i386
  -ffreestanding -nostdlibinc -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-unwind-tables -fno-pic -fno-stack-protector -fno-threadsafe-statics -fno-builtin-printf
  -ffunction-sections -fdata-sections -Os -Wall -Wextra -Wno-unused-parameter
  CACHE INTERNAL "flags for DOS code")
set(QVN_DOS_CXX_ONLY_FLAGS -std=c++20 CACHE INTERNAL "flags for DOS C++ code")

function(_qvn_dos_compile out_var)
  cmake_parse_arguments(A "" "" "SOURCES;INCLUDES;FLAGS" ${ARGN})
  get_property(rt_inc GLOBAL PROPERTY QVN_DOS_INCLUDE)
  set(incflags)
  foreach(dir ${A_INCLUDES})
    list(APPEND incflags -I${dir})
  endforeach()
  foreach(dir ${rt_inc})
    list(APPEND incflags -isystem ${dir})
  endforeach()
  list(APPEND incflags -I${CMAKE_SOURCE_DIR})
  # Make and Ninja both need the objects' folder before the compiler writes into it.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/dosobj)
  set(objs)
  foreach(src ${A_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    string(REPLACE "/" "_" flat ${rel})
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/dosobj/${flat}.o)
    set(langflags ${QVN_DOS_CXX_ONLY_FLAGS})
    if(abs MATCHES "\\.S$")
      set(langflags)
    endif()
    # A source's own flags (property QVN_DOS_FLAGS) come last.
    get_source_file_property(own ${src} QVN_DOS_FLAGS)
    if(NOT own)
      set(own)
    endif()
    add_custom_command(OUTPUT ${obj}
      COMMAND ${QVN_CLANGXX} ${QVN_DOS_CXXFLAGS} ${langflags} ${A_FLAGS} ${own} ${incflags} -MD -MF ${obj}.d -c ${abs} -o ${obj}
      DEPENDS ${abs}
      DEPFILE ${obj}.d
      COMMENT "DOS C++ ${rel}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(${out_var} ${objs} PARENT_SCOPE)
endfunction()

function(add_dos_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;INCLUDES;FLAGS" ${ARGN})
  _qvn_dos_compile(objs SOURCES ${A_SOURCES} INCLUDES ${A_INCLUDES} FLAGS ${A_FLAGS})
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/lib${A_NAME}.a)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${lib}
    COMMAND ${QVN_AR} rcs ${lib} ${objs}
    DEPENDS ${objs}
    COMMENT "DOS library ${A_NAME}"
    VERBATIM)
  add_custom_target(${A_NAME} DEPENDS ${lib})
  set_property(GLOBAL PROPERTY QVN_DOS_LIB_${A_NAME} ${lib})
endfunction()

# Compiles DOS objects that a program must link whole (start-up code).
function(add_dos_objects out_var)
  _qvn_dos_compile(objs ${ARGN})
  set(${out_var} ${objs} PARENT_SCOPE)
endfunction()

function(add_dos_program)
  cmake_parse_arguments(A "" "NAME;OUTPUT;STACK;HEAP;LDSCRIPT" "SOURCES;LIBS;INCLUDES;FLAGS" ${ARGN})
  _qvn_dos_compile(objs SOURCES ${A_SOURCES} INCLUDES ${A_INCLUDES} FLAGS ${A_FLAGS})
  get_property(crt0 GLOBAL PROPERTY QVN_DOS_CRT0)
  get_property(ldscript GLOBAL PROPERTY QVN_DOS_LDSCRIPT)
  if(A_LDSCRIPT)
    get_filename_component(ldscript ${A_LDSCRIPT} ABSOLUTE)
  endif()
  set(libs)
  foreach(l ${A_LIBS})
    get_property(p GLOBAL PROPERTY QVN_DOS_LIB_${l})
    if(NOT p)
      message(FATAL_ERROR "add_dos_program(${A_NAME}): ${l} is not a DOS library")
    endif()
    list(APPEND libs ${p})
  endforeach()
  if(NOT A_STACK)
    set(A_STACK 8192)
  endif()
  if(NOT A_HEAP)
    set(A_HEAP 16384)
  endif()
  set(sizes --defsym=__stack_size=${A_STACK} --defsym=__heap_size=${A_HEAP})
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}.elf)
  set(out ${QVN_DOS_DIR}/${A_OUTPUT})
  add_custom_command(OUTPUT ${out}
    COMMAND ${QVN_LLD} -m elf_i386 -static -nostdlib --gc-sections -T ${ldscript} ${sizes}
            -Map=${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}.map
            ${crt0} ${objs} --start-group ${libs} --end-group -o ${elf}
    COMMAND ${QVN_OBJCOPY} -O binary ${elf} ${out}
    DEPENDS ${crt0} ${objs} ${libs} ${ldscript}
    COMMENT "DOS program ${A_OUTPUT}"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${A_NAME} ALL DEPENDS ${out})
  foreach(l ${A_LIBS})
    add_dependencies(${A_NAME} ${l})
  endforeach()
  if(TARGET qvnrt_crt0)
    add_dependencies(${A_NAME} qvnrt_crt0)
  endif()
  set_property(GLOBAL APPEND PROPERTY QVN_DOS_PROGRAMS ${A_NAME})
endfunction()
