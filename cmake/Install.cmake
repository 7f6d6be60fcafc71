# What `cmake --install` puts where, and the Debian package CPack makes of it.
#
#   bin/qvnpc, bin/qvnbook                 the virtual PC and the address-book tool
#   share/quorvane/dos/                    the DOS programs users run (QVND.000,
#                                          QVND.COM, QVNLOAD.COM: those that were built)
#   share/quorvane/sample/                 the sample address book
#   share/man/man1/qvnpc.1, qvnbook.1      manual pages, made from --help by help2man
#   share/doc/quorvane/README.md
#
# `cpack -G DEB` in the build folder makes quorvane_VERSION_ARCH.deb.
include(GNUInstallDirs)

foreach(program qvnpc qvnbook)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES ${QVN_DOS_DIR}/QVND.000 ${QVN_DOS_DIR}/QVND.COM ${QVN_DOS_DIR}/QVNLOAD.COM
  DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane/dos OPTIONAL)
if(QVN_SAMPLE_BOOK_DIR)
  install(DIRECTORY ${QVN_SAMPLE_BOOK_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane/sample
    FILES_MATCHING PATTERN "QUORV.*")
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvane)

find_program(QVN_HELP2MAN help2man)
if(QVN_HELP2MAN)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  file(MAKE_DIRECTORY ${man_dir})
  set(pages)
  foreach(entry "qvnpc|the virtual PC that runs the Quorvane dialer"
                "qvnbook|makes and keeps the Quorvane dialer's address book")
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 program)
    list(GET parts 1 summary)
    if(NOT TARGET ${program})
      continue()
    endif()
    add_custom_command(OUTPUT ${man_dir}/${program}.1
      COMMAND ${QVN_HELP2MAN} --no-info --no-discard-stderr --name=${summary}
              --output=${man_dir}/${program}.1 $<TARGET_FILE:${program}>
      DEPENDS ${program}
      COMMENT "Manual page ${program}.1"
      VERBATIM)
    list(APPEND pages ${man_dir}/${program}.1)
  endforeach()
  add_custom_target(qvn_man_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual pages (scripts/setup.sh installs it)")
endif()

set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_CONTACT "Quorvane developers <dev@quorvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pop-up telephone dialer for DOS, with a virtual PC to run it")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorvane)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The shared libraries the programs link (Unicorn among them) become the
# package's dependencies, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
