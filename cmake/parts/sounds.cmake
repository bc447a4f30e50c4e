# The sample sounds are synthesised at build time (make_sounds): every wave
# that sounds.tbl, foley.tbl, the class tables and the levels' text tables
# name goes into audio.ypp, the menu music into
# music.ypp. The sound project saltmarsh.bty lies loose in the root, since
# its name is too long for a pack.
include(${CMAKE_SOURCE_DIR}/cmake/packs.cmake)

set(CINDRATH_SOUND_STAGE ${CMAKE_BINARY_DIR}/sound_stage)
set(sound_tables "")
foreach(table sounds foley weapons entity)
  list(APPEND sound_tables ${CMAKE_SOURCE_DIR}/data/tables/${table}.tbl)
endforeach()
# The levels' own lines carry their voices.
file(GLOB level_text_tables CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/tables/*_text.tbl)
list(APPEND sound_tables ${level_text_tables})
set(cindrath_effect_names "")
foreach(table ${sound_tables})
  file(STRINGS ${table} quoted REGEX "\"[^\"]+\\.wav\"")
  foreach(line ${quoted})
    string(REGEX MATCH "\"([^\"]+\\.wav)\"" _ "${line}")
    list(APPEND cindrath_effect_names ${CMAKE_MATCH_1})
  endforeach()
endforeach()
# Waves the game loads by name: the bomb-defuse puzzle's warnings.
list(APPEND cindrath_effect_names L20S3_PAA_02.wav L20S3_PAA_03.wav atomic.wav)
list(REMOVE_DUPLICATES cindrath_effect_names)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sound_tables})
set(cindrath_music_names mainmenu.wav)

list(TRANSFORM cindrath_effect_names PREPEND ${CINDRATH_SOUND_STAGE}/ OUTPUT_VARIABLE effect_files)
list(TRANSFORM cindrath_music_names PREPEND ${CINDRATH_SOUND_STAGE}/ OUTPUT_VARIABLE music_files)
cindrath_stage_build(sample_sounds ${CINDRATH_SOUND_STAGE} OUTPUT ${effect_files} ${music_files}
  COMMAND make_sounds ${CINDRATH_SOUND_STAGE} ${cindrath_effect_names} ${cindrath_music_names}
  DEPENDS ${sound_tables} COMMENT "Synthesising the sample sounds")
cindrath_pack_add(audio ${effect_files} DEPENDS sample_sounds)
cindrath_pack_add(music ${music_files} DEPENDS sample_sounds)

set(sound_project ${CINDRATH_GAME_ROOT}/saltmarsh.bty)
add_custom_command(OUTPUT ${sound_project}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CINDRATH_GAME_ROOT}
  COMMAND make_table ${CMAKE_SOURCE_DIR}/data/saltmarsh.bty ${sound_project}
  DEPENDS make_table ${CMAKE_SOURCE_DIR}/data/saltmarsh.bty
  VERBATIM)
add_custom_target(sound_project DEPENDS ${sound_project})
add_dependencies(game_root sound_project)
