# The ten packs of the runnable root and a way for any build piece to put
# files into them:
#   include(${CMAKE_SOURCE_DIR}/cmake/packs.cmake)
#   cindrath_pack_add(<pack> <file>... [DEPENDS <target>...])
# <pack> is the name without ".ypp". Files are stored under their bare names;
# the packs themselves are written once every piece has been read.
include_guard(GLOBAL)

set(CINDRATH_PACKS audio maps levels1 levels2 levels3 meshes motions music tables ui)

# A build tool that writes a set of sample files into a stage folder in one
# run, and the target that stands for them:
#   cindrath_stage_build(<target> <stage> OUTPUT <file>... COMMENT <text>
#                        COMMAND <tool> [<arg>...] [DEPENDS <dep>...])
# The tool itself is a dependency.
function(cindrath_stage_build target stage)
  cmake_parse_arguments(ARG "" "COMMENT" "OUTPUT;COMMAND;DEPENDS" ${ARGN})
  list(GET ARG_COMMAND 0 tool)
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${ARG_COMMAND}
    DEPENDS ${tool} ${ARG_DEPENDS}
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${ARG_OUTPUT})
endfunction()

function(cindrath_pack_add pack)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  if(NOT pack IN_LIST CINDRATH_PACKS)
    message(FATAL_ERROR "cindrath_pack_add: unknown pack ${pack}")
  endif()
  set_property(GLOBAL APPEND PROPERTY CINDRATH_PACK_FILES_${pack} ${ARG_UNPARSED_ARGUMENTS})
  set_property(GLOBAL APPEND PROPERTY CINDRATH_PACK_DEPS_${pack} ${ARG_DEPENDS})
endfunction()
