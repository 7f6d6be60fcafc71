# Writes a C++ header with the offset of every label of a linked ROM blob, so
# that host code takes the stubs' addresses from the assembly itself.
#
#   cmake -DNM=<llvm-nm> -DELF=<file.elf> -DHEADER=<out.h> -DNAMESPACE=<ns> -DSOURCE=<file.S> -P RomSymbols.cmake
#
# A label `int21_retry` becomes `inline constexpr std::uint16_t kInt21Retry`.
execute_process(COMMAND ${NM} --defined-only --format=posix ${ELF}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${ELF}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(body "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*) [tTdDbBrR] ([0-9a-fA-F]+)")
    continue()
  endif()
  set(label ${CMAKE_MATCH_1})
  set(value ${CMAKE_MATCH_2})
  string(REPLACE "_" ";" parts "${label}")
  set(name "k")
  foreach(part IN LISTS parts)
    string(SUBSTRING "${part}" 0 1 first)
    string(SUBSTRING "${part}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND name "${first}${rest}")
  endforeach()
  string(APPEND body "inline constexpr std::uint16_t ${name} = 0x${value};  // ${label}\n")
endforeach()
set(text "// Generated from ${SOURCE} by cmake/RomSymbols.cmake: the offset of each label.\n#pragma once\n\n#include <cstdint>\n\nnamespace ${NAMESPACE} {\n\n${body}\n}  // namespace ${NAMESPACE}\n")
file(WRITE ${HEADER} "${text}")
