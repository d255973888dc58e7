# Installation and the Debian package.
#   cmake --install build --prefix P   P/bin/quillmar and quillmar-sim, their manual pages in
#                                      P/share/man/man1, bash completion in
#                                      P/share/bash-completion/completions
#   (cd build && cpack -G DEB)         quillmar_VERSION_ARCH.deb, its dependencies derived from
#                                      the binaries by dpkg-shlibdeps
include(GNUInstallDirs)

set(QM_PACKAGE_MAINTAINER "Quillmarch console team <console@quillmarch.invalid>"
  CACHE STRING "The Maintainer field of the Debian package")

install(TARGETS quillmar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quillmar-sim)
  install(TARGETS quillmar-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Manual pages and the changelog as Debian wants them: gzip -9, without a name or time stamp, so
# that the package is the same from one build to the next.
find_program(QM_GZIP gzip REQUIRED)
set(QM_COMPRESSED_DOCS)
foreach(doc doc/quillmar.1 doc/quillmar-sim.1 doc/changelog)
  get_filename_component(name ${doc} NAME)
  set(out ${CMAKE_BINARY_DIR}/doc/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND ${QM_GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/${doc} > ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/${doc} VERBATIM)
  list(APPEND QM_COMPRESSED_DOCS ${out})
endforeach()
add_custom_target(qm_docs ALL DEPENDS ${QM_COMPRESSED_DOCS})
install(FILES ${CMAKE_BINARY_DIR}/doc/quillmar.1.gz ${CMAKE_BINARY_DIR}/doc/quillmar-sim.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES contrib/bash-completion/quillmar contrib/bash-completion/quillmar-sim
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz doc/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME quillmar)
set(CPACK_PACKAGE_VENDOR "Quillmarch")
set(CPACK_PACKAGE_CONTACT "${QM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "test and configuration console for the Quillmarch bar-code reader")
set(CPACK_PACKAGE_DESCRIPTION
  "A full-screen, keyboard-driven 80 x 25 text console that talks to the\n\
Quillmarch bar-code reader over an RS232 serial line, or as the master of an\n\
RS485/RS422 multidrop line. It chooses and saves the interface settings,\n\
exercises the reader's LEDs, speaker and relay, sends its programming\n\
commands, polls one address or a range of them and counts the replies, and\n\
shows every byte of the line in a raw terminal. quillmar --list shows the\n\
serial ports of the machine.\n\
.\n\
Also quillmar-sim, a simulated reader on a pseudo-terminal, for trying the\n\
console without hardware.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_GENERATOR DEB)
include(CPack)
