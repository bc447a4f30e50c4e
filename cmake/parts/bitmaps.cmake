# The sample pictures are drawn by code at build time (make_images) and go
# into ui.ypp when the packs are built, else loose into the runnable root.
set(CINDRATH_IMAGE_STAGE ${CMAKE_BINARY_DIR}/image_stage)
set(cindrath_image_names
  demo-loading.tga cursor.tga glograd.tga gray16x16.tga metal_detailmap01.tga
  ground_detailmap01.tga ice_ice01.tga blastmark02.tga)
set(cindrath_images "")
foreach(name ${cindrath_image_names})
  list(APPEND cindrath_images ${CINDRATH_IMAGE_STAGE}/${name})
endforeach()
add_custom_command(OUTPUT ${cindrath_images}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CINDRATH_IMAGE_STAGE}
  COMMAND make_images ${CINDRATH_IMAGE_STAGE}
  DEPENDS make_images
  COMMENT "Drawing the sample pictures"
  VERBATIM)
add_custom_target(sample_images DEPENDS ${cindrath_images})

function(cindrath_place_images)
  if(COMMAND cindrath_pack_add)
    cindrath_pack_add(ui ${cindrath_images})
  else()
    add_custom_target(loose_images
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CINDRATH_GAME_ROOT}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${cindrath_images} ${CINDRATH_GAME_ROOT}
      DEPENDS sample_images
      VERBATIM)
    add_dependencies(game_root loose_images)
  endif()
endfunction()
cmake_language(DEFER CALL cindrath_place_images)
