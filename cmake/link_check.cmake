# The layers held by the linker as well as by scripts/check_layers.py (which reads the includes):
#   qm_link_check(NAME OBJECTS object-library LIBRARIES libraries...)
# links the objects of `object-library`, all of them, with those libraries alone into an
# executable of its own, every symbol resolved (-Wl,--no-undefined). A call from these objects
# into a library they may not use, such as a function of a higher layer declared by hand where
# no include shows it, then fails the link with the symbol's name. The checks are not built by
# default: the target link_check builds them all (./test does).
set(QM_LINK_CHECK_MAIN ${CMAKE_BINARY_DIR}/link_check_main.cpp)
if(NOT EXISTS ${QM_LINK_CHECK_MAIN})
  file(WRITE ${QM_LINK_CHECK_MAIN} "int main() { return 0; }\n")
endif()
if(NOT TARGET link_check)
  add_custom_target(link_check)
endif()

function(qm_link_check name)
  cmake_parse_arguments(PARSE_ARGV 1 CHECK "" "OBJECTS" "LIBRARIES")
  add_executable(${name} EXCLUDE_FROM_ALL ${QM_LINK_CHECK_MAIN}
    $<TARGET_OBJECTS:${CHECK_OBJECTS}>)
  target_link_libraries(${name} PRIVATE ${CHECK_LIBRARIES})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  add_dependencies(link_check ${name})
endfunction()
