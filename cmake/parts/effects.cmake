# The sample effects and their textures are built by code at build time
# (make_effects) and go into meshes.ypp beside the meshes that play them.
include(${CMAKE_SOURCE_DIR}/cmake/packs.cmake)

set(CINDRATH_EFFECT_STAGE ${CMAKE_BINARY_DIR}/effect_stage)
set(cindrath_fx_names
  flame.yfx sparks.yfx explosion.yfx fx_flame.tga fx_spark.tga fx_flash.tga)
list(TRANSFORM cindrath_fx_names PREPEND ${CINDRATH_EFFECT_STAGE}/ OUTPUT_VARIABLE cindrath_effects)
add_custom_command(OUTPUT ${cindrath_effects}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CINDRATH_EFFECT_STAGE}
  COMMAND make_effects ${CINDRATH_EFFECT_STAGE}
  DEPENDS make_effects
  COMMENT "Building the sample effects"
  VERBATIM)
add_custom_target(sample_effects DEPENDS ${cindrath_effects})
cindrath_pack_add(meshes ${cindrath_effects} DEPENDS sample_effects)
