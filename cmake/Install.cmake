# What `cmake --install` puts where, and the Debian package CPack makes of it.
#
#   bin/qvnpc, bin/qvnbook                 the virtual PC and the address-book tool
#   bin/qvnmodem                           the simulated modem on a loopback TCP port
#   bin/qvn                                the main job (scripts/qvn), run.sh's launcher
#   bin/qvn-dosbox                         the dialer in DOSBox (scripts/dosbox.sh)
#   share/quorvane/dos/                    the DOS programs users run (QVNLOAD.COM,
#                                          QVND.000, QVND.COM), VIEW.COM and README.TXT:
#                                          what qvn puts on drive C:
#   share/quorvane/sample/                 the sample address book
#   share/quorvane/qvn-dos-VERSION.zip,    the copy for a DOS machine or another
#   share/quorvane/qvn.img                 emulator (dist/)
#   share/man/man1/*.1.gz                  manual pages, made from --help by help2man
#   share/bash-completion/completions/     completion for qvnpc and qvnbook
#   share/doc/quorvane/                    README.md, copyright, changelog.gz
#
# `cpack -G DEB` in the build folder makes quorvane_VERSION_ARCH.deb with the
# binaries stripped, and quorvane-dbgsym_VERSION_ARCH.ddeb with their debug
# information (found by build ID, as Debian's debug packages are); lintian
# finds no error in either.
include(GNUInstallDirs)

set(qvn_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/quorvane)

foreach(program qvnpc qvnbook qvnmodem)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/qvn DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/dosbox.sh DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME qvn-dosbox)

if(QVN_DRIVE_FILES_DIR)
  install(DIRECTORY ${QVN_DRIVE_FILES_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane/dos)
endif()
if(QVN_SAMPLE_BOOK_DIR)
  install(DIRECTORY ${QVN_SAMPLE_BOOK_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane/sample
    FILES_MATCHING PATTERN "QUORV.CFG" PATTERN "QUORV.DAT" PATTERN "QUORV.IDX" PATTERN "QUORV.CDX")
endif()
if(QVN_DOS_DIST_ZIP)
  install(FILES ${QVN_DOS_DIST_ZIP} ${QVN_DOS_DIST_IMAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${qvn_doc_dir})
# Debian wants the changelog of a native package as changelog.gz; -n keeps
# the time out of the file, so the package is the same on each build.
find_program(QVN_GZIP gzip REQUIRED)
set(changelog_gz ${CMAKE_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
  COMMAND sh -c "${QVN_GZIP} -9n -c '${CMAKE_SOURCE_DIR}/cmake/debian/changelog' > '${changelog_gz}'"
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
  VERBATIM)
add_custom_target(qvn_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${qvn_doc_dir})

install(FILES ${CMAKE_SOURCE_DIR}/scripts/completion/qvnpc ${CMAKE_SOURCE_DIR}/scripts/completion/qvnbook
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Manual pages: help2man reads each program's --help (and --version, or the
# project's version for the scripts). qvnbook's page also holds every
# command's --help (cmake/man/command-sections.sh) and the hand-written
# cmake/man/qvnbook.h2m; a page NAME.h2m in cmake/man joins its program's.
find_program(QVN_HELP2MAN help2man)
if(QVN_HELP2MAN)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  file(MAKE_DIRECTORY ${man_dir})
  set(pages)
  foreach(entry "qvnpc|the virtual PC that runs the Quorvane dialer|$<TARGET_FILE:qvnpc>|"
                "qvnbook|makes and keeps the Quorvane dialer's address book|$<TARGET_FILE:qvnbook>|"
                "qvnmodem|the simulated Hayes modem on a loopback TCP port|$<TARGET_FILE:qvnmodem>|"
                "qvn|the Quorvane dialer resident in the virtual PC, on the user's book|${CMAKE_SOURCE_DIR}/scripts/qvn|script"
                "qvn-dosbox|the Quorvane dialer in DOSBox|${CMAKE_SOURCE_DIR}/scripts/dosbox.sh|script")
    # help2man names the page after the file it runs: a script runs under its
    # installed name, through a link.
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 program)
    list(GET parts 1 summary)
    list(GET parts 2 executable)
    list(GET parts 3 kind)
    set(options --no-info --no-discard-stderr --name=${summary})
    set(depends)
    if(kind STREQUAL "script")
      list(APPEND options --version-string=${PROJECT_VERSION})
      list(APPEND depends ${executable})
      file(MAKE_DIRECTORY ${man_dir}/bin)
      file(CREATE_LINK ${executable} ${man_dir}/bin/${program} SYMBOLIC)
      set(executable ${man_dir}/bin/${program})
    elseif(NOT TARGET ${program})
      continue()
    else()
      list(APPEND depends ${program})
    endif()
    set(before)
    if(program STREQUAL "qvnbook")
      set(before COMMAND ${CMAKE_SOURCE_DIR}/cmake/man/command-sections.sh ${executable} ${man_dir}/qvnbook-commands.h2m)
      list(APPEND options --include=${man_dir}/qvnbook-commands.h2m)
      list(APPEND depends ${CMAKE_SOURCE_DIR}/cmake/man/command-sections.sh)
    endif()
    if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/man/${program}.h2m)
      list(APPEND options --include=${CMAKE_SOURCE_DIR}/cmake/man/${program}.h2m)
      list(APPEND depends ${CMAKE_SOURCE_DIR}/cmake/man/${program}.h2m)
    endif()
    add_custom_command(OUTPUT ${man_dir}/${program}.1.gz
      ${before}
      COMMAND ${QVN_HELP2MAN} ${options} --output=${man_dir}/${program}.1 ${executable}
      COMMAND ${QVN_GZIP} -9n -f ${man_dir}/${program}.1
      DEPENDS ${depends}
      COMMENT "Manual page ${program}.1"
      VERBATIM)
    list(APPEND pages ${man_dir}/${program}.1.gz)
  endforeach()
  add_custom_target(qvn_man_pages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual pages (scripts/setup.sh installs it)")
endif()

set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_CONTACT "Quorvane developers <developers@quorvane.example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvane developers <developers@quorvane.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pop-up telephone dialer for DOS, with a virtual PC to run it")
# CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The Quorvane Resident Dialer is a pair of DOS programs: QVNLOAD stays
resident and, on Alt with the period key, pops the dialer QVND up over any
text-mode program, to browse an address book and dial a contact through a
Hayes-compatible modem on a serial port.
.
This package runs them on Linux: qvn starts the dialer resident in qvnpc, a
virtual PC in the terminal with its own BIOS, DOS, EMS and XMS, on the
user's address book. qvnbook makes and keeps the address book from CSV or
vCard files, qvnmodem serves a simulated modem for PC emulators, and
qvn-dosbox runs the dialer in DOSBox. A zip and a floppy image carry the DOS
programs to a real DOS machine.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvane.example.org/")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorvane)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link (Unicorn among them) become the
# package's dependencies, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# qvn-dosbox needs DOSBox only when it is run.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dosbox")
# The debug information goes into quorvane-dbgsym, which
# cmake/debian/post-build.cmake then mends for lintian.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian/post-build.cmake)
set(CPACK_QVN_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_GENERATOR DEB)
include(CPack)
