# Debian's hardening flags, as dpkg-buildflags gives them to a package build: fortified libc
# calls, the stack protector, format checks, read-only relocations and binding at load time
# (bind-now). Executables are position-independent as the toolchain builds them by default.
# The build type keeps its own -O and -g. Fortification needs an optimising build, so a Debug
# build goes without it; the sanitizer and fuzz builds take none of these flags.
option(QM_HARDEN "Build with Debian's hardening flags (from dpkg-buildflags)" ON)

if(QM_HARDEN AND NOT QM_SANITIZE AND NOT QM_TSAN AND NOT QM_FUZZ)
  find_program(QM_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT QM_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "QM_HARDEN needs dpkg-buildflags (package dpkg-dev), or -DQM_HARDEN=OFF")
  endif()
  set(qm_hardening_flags)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
              ${QM_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag ${flags})
      if(flag MATCHES "^-(O|g)")
        continue()  # the build type's
      endif()
      if(flag MATCHES "^-D_FORTIFY_SOURCE=")
        add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
      elseif(kind STREQUAL LDFLAGS)
        add_link_options(${flag})
      else()
        add_compile_options(${flag})
      endif()
      list(APPEND qm_hardening_flags ${flag})
    endforeach()
  endforeach()
  message(STATUS "Hardening flags: ${qm_hardening_flags}")
endif()
