# Installation and the two Debian packages.
#   cmake --install build --prefix P   everything: P/bin/quillmar and quillmar-sim, their manual
#                                      pages in P/share/man/man1, bash completion in
#                                      P/share/bash-completion/completions, the timed poll's
#                                      systemd units in P/lib/systemd/system, the dissector of
#                                      the pcapng in P/lib/<multiarch>/wireshark/plugins, and
#                                      each package's changelog and copyright in
#                                      P/share/doc/<package>
#   (cd build && cpack -G DEB)         quillmar_VERSION_ARCH.deb and quillmar-sim_VERSION_ARCH.deb,
#                                      their dependencies derived from the binaries by
#                                      dpkg-shlibdeps
# Every installed file belongs to one of the two install components, which are the packages:
# COMPONENT quillmar, the console and what it installs beside it, or COMPONENT quillmar-sim, the
# simulated reader. A file the console's package should carry is one more rule here, e.g.
#   install(FILES contrib/x/y DESTINATION ${CMAKE_INSTALL_DATADIR}/x COMPONENT quillmar)
include(GNUInstallDirs)

set(QM_PACKAGE_MAINTAINER "Quillmarch console developers <console@quillmarch.invalid>"
  CACHE STRING "The Maintainer field of the Debian packages")

# Manual pages and the changelog as Debian wants them: gzip -9, without a name or time stamp, so
# that the packages are the same from one build to the next.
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

# The console.
install(TARGETS quillmar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quillmar)
install(FILES ${CMAKE_BINARY_DIR}/doc/quillmar.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT quillmar)
install(FILES contrib/bash-completion/quillmar
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT quillmar)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz doc/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmar COMPONENT quillmar)
# The timed poll's service and timer, installed, not enabled.
set(QM_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING "Where the systemd units go, under the prefix")
install(FILES contrib/systemd/quillmar-poll@.service contrib/systemd/quillmar-poll@.timer
  DESTINATION ${QM_SYSTEMD_UNIT_DIR} COMPONENT quillmar)
# The pcapng's dissector, where Wireshark and tshark load Lua plugins by themselves on Debian
# (the global folder of tshark -G folders): /usr/lib/x86_64-linux-gnu/wireshark/plugins.
set(QM_WIRESHARK_PLUGINS lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/plugins)
install(FILES contrib/wireshark/quillmar.lua DESTINATION ${QM_WIRESHARK_PLUGINS} COMPONENT quillmar)

# The simulated reader.
set(CPACK_COMPONENTS_ALL quillmar)
if(TARGET quillmar-sim)
  install(TARGETS quillmar-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quillmar-sim)
  install(FILES ${CMAKE_BINARY_DIR}/doc/quillmar-sim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT quillmar-sim)
  install(FILES contrib/bash-completion/quillmar-sim
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT quillmar-sim)
  install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz doc/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmar-sim COMPONENT quillmar-sim)
  list(APPEND CPACK_COMPONENTS_ALL quillmar-sim)
endif()

# One package per component, each with its own name, description and relations.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME quillmar)
set(CPACK_PACKAGE_VENDOR "Quillmarch")
set(CPACK_PACKAGE_CONTACT "${QM_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# The first line of a description is the package's summary.
set(CPACK_DEBIAN_QUILLMAR_PACKAGE_NAME quillmar)
set(CPACK_DEBIAN_QUILLMAR_DESCRIPTION
  "test and configuration console for the Quillmarch bar-code reader\n\
A full-screen, keyboard-driven 80 x 25 text console that talks to the\n\
Quillmarch bar-code reader over an RS232 serial line, or as the master of an\n\
RS485/RS422 multidrop line. It chooses and saves the interface settings,\n\
exercises the reader's LEDs, speaker and relay, sends its programming\n\
commands, polls one address or a range of them and counts the replies, and\n\
shows every byte of the line in a raw terminal. quillmar --list shows the\n\
serial ports of the machine.\n\
.\n\
It reads the terminal's terminfo description itself; the descriptions of\n\
terminals such as putty and st come with ncurses-term. A simulated reader,\n\
for trying the console without hardware, is in quillmar-sim.")
# The descriptions of terminals beyond the handful ncurses-base carries.
set(CPACK_DEBIAN_QUILLMAR_PACKAGE_RECOMMENDS ncurses-term)
set(CPACK_DEBIAN_QUILLMAR_PACKAGE_SUGGESTS quillmar-sim)

set(CPACK_DEBIAN_QUILLMAR-SIM_PACKAGE_NAME quillmar-sim)
set(CPACK_DEBIAN_QUILLMAR-SIM_DESCRIPTION
  "simulated Quillmarch bar-code reader on a pseudo-terminal\n\
Plays the Quillmarch bar-code reader on a pseudo-terminal, so that the\n\
console (package quillmar) can be tried and tested without hardware. It\n\
answers commands and polls at one or more unit addresses, delivers queued\n\
or periodic sample bar codes, can play a 2-wire RS485 adapter's echo and a\n\
USB adapter's latency timer, and logs every event. Ending it and starting it\n\
again under the same link is a replug of the reader's cable.")

set(CPACK_GENERATOR DEB)
include(CPack)
