# Builds the ten packs of the runnable root from data/: text tables from
# data/tables/ (line ends made CR LF) into tables.ypp, and the files of
# data/<pack>/ into <pack>.ypp. A pack with nothing in it is written empty.
include(${CMAKE_SOURCE_DIR}/cmake/packs.cmake)

set(CINDRATH_DATA_STAGE ${CMAKE_BINARY_DIR}/data_stage)

file(GLOB table_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/tables/*.tbl)
foreach(src ${table_sources})
  get_filename_component(name ${src} NAME)
  set(out ${CINDRATH_DATA_STAGE}/tables/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CINDRATH_DATA_STAGE}/tables
    COMMAND make_table ${src} ${out}
    DEPENDS make_table ${src}
    VERBATIM)
  cindrath_pack_add(tables ${out})
endforeach()

foreach(pack ${CINDRATH_PACKS})
  if(NOT pack STREQUAL "tables")
    file(GLOB pack_sources CONFIGURE_DEPENDS LIST_DIRECTORIES false ${CMAKE_SOURCE_DIR}/data/${pack}/*)
    if(pack_sources)
      cindrath_pack_add(${pack} ${pack_sources})
    endif()
  endif()
endforeach()

function(cindrath_write_packs)
  set(outputs "")
  foreach(pack ${CINDRATH_PACKS})
    get_property(files GLOBAL PROPERTY CINDRATH_PACK_FILES_${pack})
    get_property(deps GLOBAL PROPERTY CINDRATH_PACK_DEPS_${pack})
    set(out ${CINDRATH_GAME_ROOT}/${pack}.ypp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CINDRATH_GAME_ROOT}
      COMMAND make_pack ${out} ${files}
      DEPENDS make_pack ${files} ${deps}
      COMMENT "Packing ${pack}.ypp"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(game_packs DEPENDS ${outputs})
  add_dependencies(game_root game_packs)
endfunction()
cmake_language(DEFER CALL cindrath_write_packs)
