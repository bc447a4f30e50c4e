# The sample character and its motions are built by code at build time
# (make_characters): the character and its texture go into meshes.ypp, the
# motions into motions.ypp.
include(${CMAKE_SOURCE_DIR}/cmake/packs.cmake)

set(CINDRATH_CHARACTER_STAGE ${CMAKE_BINARY_DIR}/character_stage)
set(cindrath_character_meshes figure.y3c figure.tga)
set(cindrath_character_motions figure_idle.zqa figure_walk.zqa figure_run.zqa)
list(TRANSFORM cindrath_character_meshes PREPEND ${CINDRATH_CHARACTER_STAGE}/ OUTPUT_VARIABLE character_mesh_files)
list(TRANSFORM cindrath_character_motions PREPEND ${CINDRATH_CHARACTER_STAGE}/ OUTPUT_VARIABLE character_motion_files)
add_custom_command(OUTPUT ${character_mesh_files} ${character_motion_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CINDRATH_CHARACTER_STAGE}
  COMMAND make_characters ${CINDRATH_CHARACTER_STAGE}
  DEPENDS make_characters
  COMMENT "Building the sample character"
  VERBATIM)
add_custom_target(sample_characters DEPENDS ${character_mesh_files} ${character_motion_files})
cindrath_pack_add(meshes ${character_mesh_files} DEPENDS sample_characters)
cindrath_pack_add(motions ${character_motion_files} DEPENDS sample_characters)
