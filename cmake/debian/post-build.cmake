# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS): mends
# the debug-symbol package with repack-dbgsym.sh.
# CPACK_PACKAGE_FILES: the packages made, before CPack copies them out.
foreach(ddeb ${CPACK_PACKAGE_FILES})
  if(NOT ddeb MATCHES "\\.ddeb$")
    continue()
  endif()
  execute_process(
    COMMAND ${CPACK_QVN_SOURCE_DIR}/cmake/debian/repack-dbgsym.sh ${ddeb}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "repack-dbgsym.sh failed on ${ddeb}")
  endif()
endforeach()
