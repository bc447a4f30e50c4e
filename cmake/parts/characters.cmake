# The sample character, the sample first-person weapon with the characters'
# hand textures, and their motions are built by code at build time
# (make_characters): the meshes and their textures go into meshes.ypp, the
# motions into motions.ypp.
include(${CMAKE_SOURCE_DIR}/cmake/packs.cmake)

set(CINDRATH_CHARACTER_STAGE ${CMAKE_BINARY_DIR}/character_stage)
set(cindrath_character_meshes figure.y3c figure.tga fpgun_hands.y3c fpgun_hands.tga
    hand1st.tga hand1st_red.tga hand1st_blue.tga
    enviro_glove.tga enviro_glove_red.tga enviro_glove_blue.tga
    tallis_hand.tga tallis_hand_red.tga tallis_hand_blue.tga)
set(cindrath_character_motions figure_idle.zqa figure_walk.zqa figure_run.zqa figure_crouch.zqa
    fpgun_idle.zqa fpgun_fire.zqa fpgun_draw.zqa fpgun_holster.zqa fpgun_reload.zqa)
list(TRANSFORM cindrath_character_meshes PREPEND ${CINDRATH_CHARACTER_STAGE}/ OUTPUT_VARIABLE character_mesh_files)
list(TRANSFORM cindrath_character_motions PREPEND ${CINDRATH_CHARACTER_STAGE}/ OUTPUT_VARIABLE character_motion_files)
cindrath_stage_build(sample_characters ${CINDRATH_CHARACTER_STAGE}
  OUTPUT ${character_mesh_files} ${character_motion_files}
  COMMAND make_characters ${CINDRATH_CHARACTER_STAGE} COMMENT "Building the sample character")
cindrath_pack_add(meshes ${character_mesh_files} DEPENDS sample_characters)
cindrath_pack_add(motions ${character_motion_files} DEPENDS sample_characters)
