# The sample level (also the new-game level "l1s1.zql"), the campaign's
# second level that its script loads, and the deathmatch and
# capture-the-flag levels made from the first are
# described by code and written at build time (make_level): the level files
# go into levels1.ypp, the textures they name into maps.ypp. The hit sounds
# that materials.tbl counts and the sounds of the level's door and lift are
# synthesised into audio.ypp.
include(${CMAKE_SOURCE_DIR}/cmake/packs.cmake)

set(CINDRATH_LEVEL_STAGE ${CMAKE_BINARY_DIR}/level_stage)
set(cindrath_level_textures
  rock_wall01.tga rock_floor01.tga metal_wall01.tga metal_floor01.tga sand_ground01.tga
  sky_clouds01.tga water_surface01.tga stone_pillar01.tga ice_wall01.tga misc-static.tga
  rock01.tga glass_window01.tga)
set(level_file ${CINDRATH_LEVEL_STAGE}/quarry01.zql ${CINDRATH_LEVEL_STAGE}/l1s1.zql
  ${CINDRATH_LEVEL_STAGE}/quarry02.zql
  ${CINDRATH_LEVEL_STAGE}/dm01.zql ${CINDRATH_LEVEL_STAGE}/dm02.zql ${CINDRATH_LEVEL_STAGE}/ctf01.zql)
list(TRANSFORM cindrath_level_textures PREPEND ${CINDRATH_LEVEL_STAGE}/ OUTPUT_VARIABLE level_texture_files)
cindrath_stage_build(sample_level ${CINDRATH_LEVEL_STAGE} OUTPUT ${level_file} ${level_texture_files}
  COMMAND make_level ${CINDRATH_LEVEL_STAGE} COMMENT "Writing the sample level")
cindrath_pack_add(levels1 ${level_file} DEPENDS sample_level)
cindrath_pack_add(maps ${level_texture_files} DEPENDS sample_level)

set(CINDRATH_HIT_SOUND_STAGE ${CMAKE_BINARY_DIR}/hit_sound_stage)
set(cindrath_hit_sounds Rock_hit_Rock1.wav Rock_hit_Rock2.wav Rock_hit_Metal1.wav
  Metal_hit_Metal1.wav door_open.wav door_slide_loop.wav door_stop.wav door_close.wav
  lift_start.wav lift_hum_loop.wav lift_stop.wav)
list(TRANSFORM cindrath_hit_sounds PREPEND ${CINDRATH_HIT_SOUND_STAGE}/ OUTPUT_VARIABLE hit_sound_files)
cindrath_stage_build(hit_sounds ${CINDRATH_HIT_SOUND_STAGE} OUTPUT ${hit_sound_files}
  COMMAND make_sounds ${CINDRATH_HIT_SOUND_STAGE} ${cindrath_hit_sounds}
  COMMENT "Synthesising the hit and mover sounds")
cindrath_pack_add(audio ${hit_sound_files} DEPENDS hit_sounds)

# The new-game level is the first level under another name, and speaks its
# lines: its text table is the first level's.
set(new_game_text ${CMAKE_BINARY_DIR}/data_stage/tables/l1s1_text.tbl)
add_custom_command(OUTPUT ${new_game_text}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/data_stage/tables
  COMMAND make_table ${CMAKE_SOURCE_DIR}/data/tables/quarry01_text.tbl ${new_game_text}
  DEPENDS make_table ${CMAKE_SOURCE_DIR}/data/tables/quarry01_text.tbl
  VERBATIM)
cindrath_pack_add(tables ${new_game_text})

# The dedicated server's configuration lies loose in the root, as an
# operator edits it: copied with its own line ends.
set(dedicated_config ${CINDRATH_GAME_ROOT}/dedicated_server.txt)
add_custom_command(OUTPUT ${dedicated_config}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CINDRATH_GAME_ROOT}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/dedicated_server.txt ${dedicated_config}
  DEPENDS ${CMAKE_SOURCE_DIR}/data/dedicated_server.txt
  COMMENT "Writing dedicated_server.txt"
  VERBATIM)
add_custom_target(dedicated_config DEPENDS ${dedicated_config})
add_dependencies(game_root dedicated_config)
